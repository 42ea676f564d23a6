/*
 * Maps class names to creators and configurators and builds controls for skin elements from them.
 * CreateFromNode reads the element's class, offers the control to the thread's hook, falls back on
 * the class's creator and hands the object to AttachNode, which runs the configurator. The
 * registry is one for the process, while the hook belongs to a thread.
 */
#include "gui/skin/SkinClassRegistry.h"

namespace {

thread_local SkinCreateHook t_createHook = nullptr;

// False when the value is missing or has no text form; the output is then untouched.
bool TextValue(const SkinAttributes& element, const char* name, std::string* out)
{
    _variant_t value;
    if (element.Get(name, &value) != S_OK)
        return false;
    VARIANT text;
    if (VariantChangeType(&text, &value, 0, VT_BSTR) != S_OK)
        return false;
    out->assign(text.bstrVal, SysStringLen(text.bstrVal));
    VariantClear(&text);
    return true;
}

}  // namespace

const SkinClassRecord* SkinClassRegistry::Find(const std::string& className) const
{
    auto it = classes_.find(className);
    return it == classes_.end() ? nullptr : &it->second;
}

SkinClassRecord& SkinClassRegistry::Register(const std::string& className, SkinControlCreator creator,
    SkinControlConfigurator configurator, const SkinPropertyInfo* properties, int propertyCount)
{
    // A name registered twice keeps its place in the map and gets the new contents, so references
    // returned earlier stay valid and show them.
    SkinClassRecord& record = classes_[className];
    record = {properties, propertyCount, creator, configurator};
    return record;
}

SkinClassRegistry& GetControlClassRegistry()
{
    // Built on the first call, so static initialisers elsewhere can register classes in any order.
    static SkinClassRegistry registry;
    return registry;
}

SkinClassRecord& RegisterControlClass(const std::string& className, SkinControlCreator creator,
    SkinControlConfigurator configurator, const SkinPropertyInfo* properties, int propertyCount)
{
    return GetControlClassRegistry().Register(className, creator, configurator, properties, propertyCount);
}

SkinCreateHook SetThreadCreateHook(SkinCreateHook hook)
{
    SkinCreateHook previous = t_createHook;
    t_createHook = hook;
    return previous;
}

HRESULT AttachNode(const std::string& className, CWnd* object, CWnd* parent, const SkinAttributes& element)
{
    if (!object)
        return S_OK;
    const VARIANT* description = nullptr;
    // The window keeps a pointer and not a copy, so the description must live as long as it is
    // read through the window.
    if (object->m_hWnd && element.GetDescription(&description) == S_OK)
        ::SetWindowLongPtr(object->m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(description));
    const SkinClassRecord* record = GetControlClassRegistry().Find(className);
    return record && record->configurator ? record->configurator(object, parent, element) : S_OK;
}

std::unique_ptr<CWnd> CreateFromNode(UINT templateId, CWnd* parent, const SkinAttributes& element)
{
    std::string className;
    if (!TextValue(element, "class", &className))
        return nullptr;
    // The class must be registered even when the hook would supply the object, because the lookup
    // comes first.
    const SkinClassRecord* record = GetControlClassRegistry().Find(className);
    if (!record)
        return nullptr;
    std::unique_ptr<CWnd> object;
    _variant_t id;
    // The hook runs only for an element whose id converts to a number; when it returns null, the
    // creator takes over.
    if (t_createHook && element.Get("id", &id) == S_OK) {
        VARIANT number;
        if (VariantChangeType(&number, &id, 0, VT_UI4) == S_OK)
            object = t_createHook(templateId, parent, number.ulVal);
    }
    if (!object && record->creator)
        object = record->creator();
    if (object)
        AttachNode(className, object.get(), parent, element);
    return object;
}
