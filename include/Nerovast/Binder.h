#pragma once

#include <Nerovast/Value.h>

namespace Nerovast::UI
{

class Binder;
class BinderImpl;

/// One member of a type of the game's. The binder keeps a clone of each property that it is given.
class NEROVAST_API Property
{
public:
    explicit Property(const char* name);
    Property(const Property&) = default;
    virtual ~Property();

    /// Write or read this member of `object`. Both return the object for the next property: the same one.
    virtual void* Bind(Binder* binder, void* object) const = 0;
    virtual void* Read(Binder* binder, void* object) const = 0;

    /// A copy made with `new`.
    virtual Property* Clone() const = 0;

    /// These use the library's allocator, and yield null when that has no memory.
    static void* operator new(size_t size) noexcept;
    static void* operator new[](size_t size) noexcept;
    static void operator delete(void* pointer);
    static void operator delete[](void* pointer);

    const char* name;
};

/// Both pointers are null when there is nothing left to describe.
struct NEROVAST_API TypeDescription
{
    TypeDescription(Binder* binder, void* object);
    TypeDescription(const TypeDescription& other);
    TypeDescription& operator=(const TypeDescription&) = default;
    ~TypeDescription();

    Binder* binder;
    void* object;
};

/// Moves the game's values to and from script, as a sequence of calls. Each view has its own.
///
/// Writing appends to the event or result that is open. Reading consumes the pending value, which
/// ArgumentsBinder::GetArgument() and the Read... operations below put there. A value of the wrong type
/// leaves the target untouched, and reaches the page as an error. Calls out of order are harmless.
///
/// A type of the game's travels as an object whose member "__Type" names it:
///
///     binder->BeginType(); // ReadType() to read
///     if (binder->RegisterType("Item", &item).binder) // Only the first time.
///         binder->AddProperty(&item, someProperty);
///     binder->EndType(&item);
class NEROVAST_API Binder
{
public:
    Binder();
    virtual ~Binder();

    /// Whether the pending value is an object of that type. It stays pending.
    virtual bool MatchTypeName(const char* typeName) = 0;

    /// A null text is written as null.
    virtual void Bind(const wchar_t* text) = 0;
    virtual void Bind(const char* text) = 0;
    virtual void Bind(double value) = 0;
    virtual void Bind(float value) = 0;
    virtual void Bind(unsigned char value) = 0;
    virtual void Bind(signed char value) = 0;
    virtual void Bind(unsigned int value) = 0;
    virtual void Bind(int value) = 0;
    virtual void Bind(bool value) = 0;

    /// The text lies in the host's message: no terminator, and valid only during the handler.
    virtual void Read(const char*& data, size_t& length) = 0;
    virtual void Read(double& value) = 0;
    virtual void Read(float& value) = 0;
    virtual void Read(unsigned char& value) = 0;
    virtual void Read(signed char& value) = 0;

    /// Both truncate a Number. The first refuses an Integer; the second takes the bits of a UInteger.
    virtual void Read(unsigned int& value) = 0;
    virtual void Read(int& value) = 0;
    virtual void Read(bool& value) = 0;

    virtual void BindTypeName(const char* typeName) = 0;
    virtual void BindPropertyName(const char* name) = 0;
    virtual void BindNull() = 0;
    virtual void BeginArray(size_t count) = 0;
    virtual void EndArray() = 0;

    /// Followed by `count` times a key and a value.
    virtual void BeginMap(size_t count) = 0;
    virtual void EndMap() = 0;

    /// Followed by any number of times BindPropertyName() and a value.
    virtual void BeginObject() = 0;
    virtual void EndObject() = 0;

    // Each Begin is followed by its End, also when the value was of another type; the End consumes it.

    virtual void BeginReadObject() = 0;
    virtual void EndReadObject() = 0;

    /// Makes that member of the pending object pending. False when it is missing or null.
    virtual bool ReadProperty(const char* name) = 0;

    /// Returns the number of elements.
    virtual size_t BeginReadArray() = 0;
    virtual void ReadArrayElement(size_t index) = 0;
    virtual void EndReadArray() = 0;

    /// Returns the number of entries.
    virtual size_t BeginReadMap() = 0;

    /// Makes the next entry pending: first its key, then its value.
    virtual void ReadMapEntry() = 0;
    virtual void EndReadMap() = 0;

    virtual ValueType GetReadValueType() = 0;

    /// Every value of a registered type, nested ones too, starts with one of these: to write, or to read.
    void BeginType();
    void ReadType();

    /// A known type is written or read at once, and a null object is written as null. A new type opens a
    /// description; calling this again then, with the address of a base class, joins that base to it.
    TypeDescription RegisterType(const char* name, void* object);
    TypeDescription RegisterType(const char* name, const void* object);
    void AddProperty(void* object, const Property& property);

    /// Closes the description, if one is open, and writes or reads `object` through it.
    void EndType(void* object);

private:
    struct ImplDeleter
    {
        void operator()(BinderImpl* impl) const;
    };

    std::unique_ptr<BinderImpl, ImplDeleter> m_impl;
};

// What the game's own binding templates call for scalars.

NEROVAST_API void NerovastBindInternal(Binder* binder, bool value);
NEROVAST_API void NerovastBindInternal(Binder* binder, int value);
NEROVAST_API void NerovastBindInternal(Binder* binder, unsigned int value);
NEROVAST_API void NerovastBindInternal(Binder* binder, signed char value);
NEROVAST_API void NerovastBindInternal(Binder* binder, unsigned char value);
NEROVAST_API void NerovastBindInternal(Binder* binder, float value);
NEROVAST_API void NerovastBindInternal(Binder* binder, double value);
NEROVAST_API void NerovastBindInternal(Binder* binder, const char* value);
NEROVAST_API void NerovastBindInternal(Binder* binder, const wchar_t* value);

NEROVAST_API void NerovastReadInternal(Binder* binder, bool& value);
NEROVAST_API void NerovastReadInternal(Binder* binder, int& value);
NEROVAST_API void NerovastReadInternal(Binder* binder, unsigned int& value);
NEROVAST_API void NerovastReadInternal(Binder* binder, signed char& value);
NEROVAST_API void NerovastReadInternal(Binder* binder, unsigned char& value);
NEROVAST_API void NerovastReadInternal(Binder* binder, float& value);
NEROVAST_API void NerovastReadInternal(Binder* binder, double& value);

} // namespace Nerovast::UI
