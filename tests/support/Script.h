// The few templates that a game would keep for binding.
#pragma once

#include <Nerovast/Binder.h>
#include <Nerovast/Script.h>

#include <functional>

namespace Testing
{

// Wraps a function as an event handler. Without a body, Invoke() does nothing. The target is only
// handed back by GetTarget(), and is not owned.
class Handler final : public Nerovast::UI::IEventHandler
{
public:
    using Body = std::function<void(Nerovast::UI::ArgumentsBinder&)>;

    explicit Handler(Body body = {}, void* target = nullptr) : m_body(std::move(body)), m_target(target) {}
    // Lets a test see when the handler is deleted. The other members still exist while it runs.
    ~Handler() override { onDelete ? onDelete() : void(); }

    void Invoke(Nerovast::UI::ArgumentsBinder* arguments) override { m_body ? m_body(*arguments) : void(); }
    void* GetTarget() override { return m_target; }

    std::function<void()> onDelete;

private:
    Body m_body;
    void* m_target;
};

enum class Direction
{
    Write,
    Read,
};

/// Scalars go to the library; a struct has a `name` and describes itself in `Describe(Binder*)`.
template <class T>
void Transfer(Nerovast::UI::Binder* binder, T* value, Direction direction)
{
    if constexpr (std::is_arithmetic_v<T>)
        direction == Direction::Write ? NerovastBindInternal(binder, *value)
                                      : NerovastReadInternal(binder, *value);
    else
    {
        direction == Direction::Write ? binder->BeginType() : binder->ReadType();
        // A struct describes itself only when the registration hands back a binder, but EndType()
        // follows in both cases to close what was begun above.
        if (binder->RegisterType(T::name, value).binder)
            value->Describe(binder);
        binder->EndType(value);
    }
}

// Ties a property name to one field of Owner. Bind() and Read() both go through Transfer(), so a
// field may itself be a struct with a `name` and a `Describe`.
template <class Owner, class T>
class Member final : public Nerovast::UI::Property
{
public:
    Member(const char* name, T Owner::*member) : Property(name), m_member(member) {}

    void* Bind(Nerovast::UI::Binder* binder, void* object) const override
    {
        binder->BindPropertyName(name);
        // The object must really point to an Owner, because a cast from void* checks and adjusts
        // nothing.
        Transfer(binder, &(static_cast<Owner*>(object)->*m_member), Direction::Write);
        return object;
    }

    void* Read(Nerovast::UI::Binder* binder, void* object) const override
    {
        // When the property is not found, the field keeps its value, such as 0 in a new Point.
        if (binder->ReadProperty(name))
            Transfer(binder, &(static_cast<Owner*>(object)->*m_member), Direction::Read);
        return object;
    }

    Property* Clone() const override { return new Member(*this); }

private:
    T Owner::*m_member;
};

struct Point
{
    static constexpr const char* name = "Point";

    void Describe(Nerovast::UI::Binder* binder)
    {
        // The Member is a temporary that is gone after this statement, so Clone() is the way to
        // keep one for longer.
        binder->AddProperty(this, Member("x", &Point::x));
        binder->AddProperty(this, Member("y", &Point::y));
    }

    int x = 0;
    int y = 0;
};

} // namespace Testing
