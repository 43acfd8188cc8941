/*
 * Learns the layout of each type from its first object, and replays it for the later ones.
 * RegisterType opens a description for a name it does not know, AddProperty extends it, and
 * EndType closes it and transfers the object; for a known name, RegisterType transfers at once and
 * asks for no description. BeginType or ReadType has to come first, since it sets the direction
 * and clears the state of the previous object. The rest forwards the public classes to BinderImpl,
 * to the allocator or to the binder's own overloads.
 */
#include "Libraries/Foundation/Memory.h"
#include "Libraries/Foundation/Utility.h"

#include <Nerovast/Binder.h>
#include <Nerovast/Script.h>

namespace Nerovast::UI
{
namespace
{

// Games key their memory reports on these, so they do not follow this file.
constexpr AllocationTag BinderTag{"..\\Binding\\Binding", 180};
constexpr AllocationTag PropertyTag{"..\\Binding\\Property", 46};
constexpr AllocationTag PropertyArrayTag{"..\\Binding\\Property", 56};
constexpr AllocationTag HandlerTag{"..\\Binding\\EventHandler", 46};
constexpr AllocationTag HandlerArrayTag{"..\\Binding\\EventHandler", 56};

void* Allocate(size_t size, AllocationTag tag)
{
    return MemoryManagement::Allocate(size, {}, tag.file, tag.line);
}

/// Steps from one sub-object to the next, so that each property is given the object it was added for.
class AdjustPointer final : public Property
{
public:
    AdjustPointer(const char* name, int32_t offset) : Property(name), m_offset(offset) {}

    void* Bind(Binder*, void* object) const override { return static_cast<char*>(object) + m_offset; }
    void* Read(Binder* binder, void* object) const override { return Bind(binder, object); }
    Property* Clone() const override { return new AdjustPointer(*this); }

private:
    // Negative when the next sub-object lies before the current one.
    int32_t m_offset;
};

// The description of one type, as a flat list that is walked from front to back. Each step returns
// the address that the next one starts from, so the order of the list is part of the description.
struct TypeInfo
{
    void Write(Binder& binder, void* object) const
    {
        binder.BeginObject();
        binder.BindTypeName(name);
        for (const auto& property : properties)
            object = property->Bind(&binder, object);
        binder.EndObject();
    }

    void Read(Binder& binder, void* object) const
    {
        // The end is called for a wrong type name too, so that it stays paired with the beginning;
        // the object then keeps the values it had.
        binder.BeginReadObject();
        if (binder.MatchTypeName(name))
        {
            for (const auto& property : properties)
                object = property->Read(&binder, object);
        }
        binder.EndReadObject();
    }

    const char* name = nullptr; ///< The registry's key.
    Vector<std::unique_ptr<Property>> properties;
};

} // namespace

/// The types that one binder has learnt, and the one it is being told about.
class BinderImpl
{
public:
    explicit BinderImpl(Binder& owner) : m_owner(owner) {}

    void Begin(bool writing)
    {
        m_writing = writing;
        // A null base marks that no object has been registered since the beginning, which is how
        // RegisterType tells the outermost type from one inside it.
        m_base = nullptr;
        m_description = nullptr;
    }

    /// True when the caller is to go on describing.
    bool RegisterType(const char* name, void* object)
    {
        if (!m_base)
            return FindOrAddType(name, object);
        // A type registered while another is open, such as a base class, adds its members to the
        // open description and gets no registry entry of its own. When the description is already
        // closed, there is nothing to add to and the answer is false.
        if (m_description)
            MoveBaseTo(object, name);
        return m_description != nullptr;
    }

    void AddProperty(void* object, const Property& property)
    {
        if (!m_description)
            return;
        // The property is recorded as if it were applied to this very object, so the way there has
        // to be in the list before it.
        MoveBaseTo(object, nullptr);
        Append(property);
    }

    void EndType(void* object)
    {
        // Closed first: the members may be of registered types, with descriptions of their own.
        if (const TypeInfo* type = std::exchange(m_description, nullptr))
            Transfer(*type, object);
    }

private:
    bool FindOrAddType(const char* name, void* object)
    {
        if (!object)
        {
            // A null object has no address to measure from, so it is never described: writing
            // sends a null in its place, and reading does nothing.
            if (m_writing)
                m_owner.BindNull();
            return false;
        }
        if (const auto known = m_registry.find(name); known != m_registry.end())
        {
            Transfer(known->second, object);
            return false;
        }

        // The name points into the map's own key, so the caller's string may go after the call,
        // and the name lives as long as the entry.
        auto& [key, type] = *m_registry.try_emplace(name).first;
        type.name = key.c_str();
        m_description = &type;
        m_base = object;
        return true;
    }

    void Transfer(const TypeInfo& type, void* object)
    {
        m_writing ? type.Write(m_owner, object) : type.Read(m_owner, object);
    }

    void MoveBaseTo(void* object, const char* name)
    {
        // The subtraction is unsigned and may wrap, and the cast to 32 bits brings the sign back.
        // With the base at 1000, an object at 1008 appends a step of 8, and one at 1000 after that
        // a step of -8. The distances hold only if a property that is not an adjustment returns
        // the object it was given.
        const uintptr_t distance = reinterpret_cast<uintptr_t>(object) - reinterpret_cast<uintptr_t>(m_base);
        if (distance != 0)
            Append(AdjustPointer(name, static_cast<int32_t>(distance)));
        m_base = object;
    }

    void Append(const Property& property)
    try
    {
        // The class's operator new is noexcept, so a failed allocation gives a null clone instead
        // of an exception. It is turned into one here, to reach the handler below.
        std::unique_ptr<Property> clone(property.Clone());
        if (!clone)
            throw std::bad_alloc();
        m_description->properties.push_back(std::move(clone));
    }
    catch (...)
    {
        // Forgotten, so that it is described again: a type with a member missing would stay wrong for good.
        m_registry.erase(m_registry.find(std::exchange(m_description, nullptr)->name));
        // With the description closed but the base still set, further calls for this object add
        // nothing and RegisterType answers false, until the next Begin.
        throw;
    }

    Binder& m_owner;
    Map<String, TypeInfo> m_registry;
    // Set from the first registration of an unknown type to its EndType, and null otherwise.
    TypeInfo* m_description = nullptr;
    void* m_base = nullptr; ///< The object that the next adjustment is measured from.
    bool m_writing = true;
};

Binder::Binder() : m_impl(Make<BinderImpl>(BinderTag, *this).release()) {}
Binder::~Binder() = default;
// Defined here, where BinderImpl is a complete type and can be destroyed.
void Binder::ImplDeleter::operator()(BinderImpl* impl) const { Deleter()(impl); }

void Binder::BeginType() { m_impl->Begin(true); }
void Binder::ReadType() { m_impl->Begin(false); }
void Binder::AddProperty(void* object, const Property& property) { m_impl->AddProperty(object, property); }
void Binder::EndType(void* object) { m_impl->EndType(object); }

TypeDescription Binder::RegisterType(const char* name, void* object)
{
    // The pair of nulls stands for the false answer: nothing is left to describe.
    return m_impl->RegisterType(OrEmpty(name), object) ? TypeDescription(this, object)
                                                       : TypeDescription(nullptr, nullptr);
}

TypeDescription Binder::RegisterType(const char* name, const void* object)
{
    // Both directions share one path, which takes a mutable pointer. A const object therefore
    // belongs after BeginType; after ReadType it would be read into.
    return RegisterType(name, const_cast<void*>(object));
}

TypeDescription::TypeDescription(Binder* binder, void* object) : binder(binder), object(object) {}
TypeDescription::TypeDescription(const TypeDescription&) = default;
TypeDescription::~TypeDescription() = default;

Property::Property(const char* name) : name(name) {}
Property::~Property() = default;
void* Property::operator new(size_t size) noexcept { return Allocate(size, PropertyTag); }
void* Property::operator new[](size_t size) noexcept { return Allocate(size, PropertyArrayTag); }
void Property::operator delete(void* pointer) { MemoryManagement::Deallocate(pointer, {}); }
void Property::operator delete[](void* pointer) { MemoryManagement::Deallocate(pointer, {}); }

IEventHandler::~IEventHandler() = default;
void* IEventHandler::operator new(size_t size) noexcept { return Allocate(size, HandlerTag); }
void* IEventHandler::operator new[](size_t size) noexcept { return Allocate(size, HandlerArrayTag); }
void IEventHandler::operator delete(void* pointer) { MemoryManagement::Deallocate(pointer, {}); }
void IEventHandler::operator delete[](void* pointer) { MemoryManagement::Deallocate(pointer, {}); }

void NerovastBindInternal(Binder* binder, bool value) { binder->Bind(value); }
void NerovastBindInternal(Binder* binder, int value) { binder->Bind(value); }
void NerovastBindInternal(Binder* binder, unsigned int value) { binder->Bind(value); }
void NerovastBindInternal(Binder* binder, signed char value) { binder->Bind(value); }
void NerovastBindInternal(Binder* binder, unsigned char value) { binder->Bind(value); }
void NerovastBindInternal(Binder* binder, float value) { binder->Bind(value); }
void NerovastBindInternal(Binder* binder, double value) { binder->Bind(value); }
void NerovastBindInternal(Binder* binder, const char* value) { binder->Bind(value); }
void NerovastBindInternal(Binder* binder, const wchar_t* value) { binder->Bind(value); }

// The value goes by reference and need not be written: JStoNativeBinder leaves it as it was when
// the message holds another type, so what the caller put there serves as the default.
void NerovastReadInternal(Binder* binder, bool& value) { binder->Read(value); }
void NerovastReadInternal(Binder* binder, int& value) { binder->Read(value); }
void NerovastReadInternal(Binder* binder, unsigned int& value) { binder->Read(value); }
void NerovastReadInternal(Binder* binder, signed char& value) { binder->Read(value); }
void NerovastReadInternal(Binder* binder, unsigned char& value) { binder->Read(value); }
void NerovastReadInternal(Binder* binder, float& value) { binder->Read(value); }
void NerovastReadInternal(Binder* binder, double& value) { binder->Read(value); }

} // namespace Nerovast::UI
