#pragma once

#include <functional>
#include <utility>

namespace zipcomponent {

// Marks the component's active operation for the length of a method, and
// runs what must follow it however the method ends.
class ActiveScope {
public:
    ActiveScope(int& field, int value, std::function<void()> atEnd = nullptr)
        : m_field(field), m_atEnd(std::move(atEnd)) {
        m_field = value;
    }
    ~ActiveScope() {
        m_field = 0;
        if (m_atEnd) m_atEnd();
    }
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;

private:
    int& m_field;
    std::function<void()> m_atEnd;
};

}  // namespace zipcomponent
