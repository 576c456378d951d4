#pragma once
// A parameterised case prints as its name in the test output, rather than as its raw bytes.
// A test file brings it into the namespace of its cases with `using testsupport::PrintTo;`.
#include <concepts>
#include <ostream>

namespace testsupport {

template <class Case>
requires requires(const Case& c)
{
    {
        c.name
        } -> std::convertible_to<const char*>;
}
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

} // namespace testsupport
