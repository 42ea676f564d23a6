// Threats found in one checked message reach the interface program through the core pipe.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "common/testing/testkit.h"
#include "contract/ContractProtocol.h"
#include "contract/gen-cpp/ServiceRpc.h"
#include "engine/tests/testkit.h"
#include "ovrcorp/Rpc/RpcServer.h"
#include "ovrcorp/kernel/Kernel.h"
#include "ovrcorp/mailmon/tests/mail_fixtures.h"
#include "ovrcorp/settings/Settings.h"
#include "platform/netkit/ProtocolFilters.h"
#include "platform/paths/paths.h"

namespace {

TEST(MailNotifications, ThreeThreatsInOneMessageGiveThreeRecordsOnTheCorePipe)
{
    testkit::TempDir root;
    ::setenv("KORVELAV_ROOT", root.path().c_str(), 1);
    testkit::MakeBasesFolder(root / "opt/korvelav/Bases/base-1", testkit::EicarSignature());
    Platform::Paths::CreateFolders(Platform::Paths::ProductDataFolder(), 0750);
    {
        // The inner block closes the settings before the kernel is built, so both options are
        // already set when it starts.
        CSettings settings(CSettings::DefaultDatabasePath());
        settings.SetOption(15, "0");  // no on-access monitor
        settings.SetOption(6, "1");  // the mail monitor starts with the kernel
    }
    auto kernel = std::make_shared<CKernel>(KernelPaths::Machine());
    ASSERT_TRUE(kernel->mailMonitor);
    // The monitor may come up after the constructor has returned, so the test polls for up to 30
    // seconds before handing over a message.
    ASSERT_TRUE(
        korvelav::testing::Eventually([&] { return kernel->mailMonitor->IsRunning(); }, std::chrono::seconds(30)));

    std::string message
        = "From: a@example.org\r\nTo: b@example.org\r\nSubject: three\r\nMIME-Version: 1.0\r\n"
          "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n";
    // Each pass opens a part with the delimiter --b, which has to begin a line, so the encoded
    // body before it must end with a line break.
    for (const char* name : {"1.com", "2.com", "3.com"})
        message += std::string("--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                               "Content-Disposition: attachment; filename=\"")
            + name + "\"\r\n\r\n" + mailfixtures::Base64(testkit::Eicar());
    message += "--b--\r\n";
    ProtocolFilters::PFObject object(ProtocolFilters::IncomingMail, 1);
    object.stream(0)->write(message);
    ProtocolFilters::PFObject* rebuilt = kernel->mailMonitor->CheckMail(&object);
    // A different pointer means the message was rebuilt; the check also keeps FreeObject away from
    // `object`, which lives on the stack.
    ASSERT_NE(rebuilt, &object);
    ProtocolFilters::FreeObject(rebuilt);

    {
        // The server is created only after the check, so the records have to be kept while no
        // client is connected.
        CRpcServer server(kernel, 5);
        KorvelAV::ServiceRpcClient client(KorvelAV::Contract::OpenPipeProtocol(CRpcServer::kPipeName));
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            KorvelAV::MailNotification n;
            client.GetMailNotification(n);
            EXPECT_TRUE(n.isValid);
            EXPECT_TRUE(n.isIncoming);
            EXPECT_EQ(n.subject, "three");
            EXPECT_EQ(n.from_, "a@example.org");
            EXPECT_EQ(n.threatName, "EICAR-Test-File");
        }
        // The fourth call must come back invalid: three attachments give exactly three records,
        // with no repeats.
        KorvelAV::MailNotification none;
        client.GetMailNotification(none);
        EXPECT_FALSE(none.isValid);
    }
    // Client and server are already gone here; the kernel goes before the variable is unset and
    // `root` is destroyed.
    kernel.reset();
    ::unsetenv("KORVELAV_ROOT");
}

}  // namespace
