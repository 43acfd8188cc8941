#pragma once

#include <cstring>
#include <type_traits>
#include <utility>

namespace Nerovast
{

/// Base of objects that others point into, and that can therefore be neither copied nor moved.
class Pinned
{
public:
    Pinned() = default;
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;
};

/// Runs a function when the scope ends, however it ends, unless dismissed.
template <class Function>
class [[nodiscard]] ScopeExit : Pinned
{
public:
    explicit ScopeExit(Function function) : m_function(std::move(function)) {}
    ~ScopeExit()
    {
        if (!m_isDismissed)
            m_function();
    }

    void Dismiss() { m_isDismissed = true; }

private:
    Function m_function;
    bool m_isDismissed = false;
};

/// Holds a flag up while the scope lasts.
class [[nodiscard]] ScopedFlag : Pinned
{
public:
    explicit ScopedFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~ScopedFlag() { m_flag = false; }

private:
    bool& m_flag;
};

/// Reads a value from an address of any alignment.
template <class T>
T LoadUnaligned(const void* address)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    std::memcpy(&value, address, sizeof(T));
    return value;
}

template <class T>
void StoreUnaligned(void* address, const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(address, &value, sizeof(T));
}

/// Lets a null text count as an empty one.
inline const char* OrEmpty(const char* text) { return text ? text : ""; }
inline const wchar_t* OrEmpty(const wchar_t* text) { return text ? text : L""; }

} // namespace Nerovast
