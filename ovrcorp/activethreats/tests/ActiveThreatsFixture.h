/*
 * Gives the tests a database path in a temporary folder and threats whose files really exist, as
 * Add demands of file objects.
 */
#pragma once

#include <fstream>
#include <string>

#include "ovrcorp/activethreats/ActiveThreats.h"
#include "ovrcorp/statistics/tests/StoreTestKit.h"

class ActiveThreatsFixture : public StoreTestKit::TempRoot {
protected:
    std::string Db() const { return File("athreats.db"); }

    // A file threat on a file that exists.
    AvCore::Threat FileThreat(const std::string& name, const std::string& threatName = "Trojan.Test")
    {
        const std::string path = File(name);
        // The temporary stream closes at the end of this statement.
        std::ofstream(path) << "content";
        AvCore::Threat t;
        // Differs from the row ids of a small table, so a kept id shows.
        t.id = 900;
        t.name = threatName;
        t.path = path;
        t.type = AvCore::OBJECT_FILE;
        return t;
    }
};
