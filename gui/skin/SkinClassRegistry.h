// The registry that turns a skin element into a live control object: class name to creator and
// configurator, with a per-thread hook through which the application supplies its own objects
// for particular controls.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "gui/skin/SkinScheme.h"

struct SkinPropertyInfo {
    const char* name;
    int type;
    const char* description;
};

using SkinControlCreator = std::unique_ptr<CWnd> (*)();
// (object, parent dialog or null, element) -> 0 or more for success, a negative HRESULT for failure
using SkinControlConfigurator = HRESULT (*)(CWnd* object, CWnd* parent, const SkinAttributes& element);
// (dialog template id, parent dialog, control id) -> an object of the application's, or null
using SkinCreateHook = std::unique_ptr<CWnd> (*)(UINT templateId, CWnd* parent, UINT controlId);

struct SkinClassRecord {
    const SkinPropertyInfo* properties = nullptr;
    int propertyCount = 0;
    SkinControlCreator creator = nullptr;
    SkinControlConfigurator configurator = nullptr;
};

class SkinClassRegistry {
public:
    const SkinClassRecord* Find(const std::string& className) const;
    SkinClassRecord& Register(const std::string& className, SkinControlCreator creator,
        SkinControlConfigurator configurator, const SkinPropertyInfo* properties, int propertyCount);

private:
    std::map<std::string, SkinClassRecord> classes_;
};

SkinClassRegistry& GetControlClassRegistry();
SkinClassRecord& RegisterControlClass(const std::string& className, SkinControlCreator creator,
    SkinControlConfigurator configurator, const SkinPropertyInfo* properties, int propertyCount);
// Sets the calling thread's hook and returns its previous one.
SkinCreateHook SetThreadCreateHook(SkinCreateHook hook);
// A new object for the element, configured; null when its "class" names no registered class.
std::unique_ptr<CWnd> CreateFromNode(UINT templateId, CWnd* parent, const SkinAttributes& element);
// Points the window's GWLP_USERDATA at the element's "description" when the window exists, then
// runs the class's configurator and answers its result; an unregistered class is left as it is
// (S_OK). A value that does not convert raises _com_error.
HRESULT AttachNode(const std::string& className, CWnd* object, CWnd* parent, const SkinAttributes& element);
