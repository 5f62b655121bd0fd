// Which calls from the accessibility bus may reach Qt's AT-SPI adaptor.
#include <gtest/gtest.h>

#include "platform/qt/QtAccessibilityGuard.h"

namespace sonnavet::qttest {
namespace {

// What the adaptor declares for an object, in its own words.
const QString kDeclared = QStringLiteral(
    "  <interface name=\"org.a11y.atspi.Accessible\">\n"
    "    <property access=\"read\" type=\"s\" name=\"Name\"/>\n"
    "    <method name=\"GetChildAtIndex\">\n"
    "      <arg direction=\"in\" type=\"i\" name=\"index\"/>\n"
    "      <arg direction=\"out\" type=\"(so)\"/>\n"
    "    </method>\n"
    "    <method name=\"GetRole\">\n"
    "      <arg direction=\"out\" type=\"u\"/>\n"
    "    </method>\n"
    "  </interface>\n"
    "  <interface name=\"org.a11y.atspi.Component\">\n"
    "    <method name=\"Contains\">\n"
    "      <arg direction=\"in\" type=\"i\" name=\"x\"/>\n"
    "      <arg type=\"i\" name=\"y\"/>\n"
    "      <arg direction=\"in\" type=\"u\" name=\"coord_type\"/>\n"
    "      <arg direction=\"out\" type=\"b\"/>\n"
    "    </method>\n"
    "  </interface>\n");

// RefuseAtSpiCall is given interface, member, D-Bus signature and the adaptor's declaration text;
// it returns something that tests false when the call may go through, and otherwise points at a
// refusal with a D-Bus errorName. The cases show what it checks: Properties Get and Set by their
// argument signature, a declared method by its exact in-arguments, and an interface missing from
// the declaration is refused as unknown.
TEST(AtSpiCalls, OnlyCallsWithTheArgumentsTheAdaptorReadsPass)
{
    const char* const properties = "org.freedesktop.DBus.Properties";
    const char* const accessible = "org.a11y.atspi.Accessible";
    const char* const component = "org.a11y.atspi.Component";
    struct Case {
        const char* interface;
        const char* member;
        const char* signature;
        // Full D-Bus error name expected on refusal.
        const char* error;   // nullptr: passes
    };
    // Besides the declared methods, the cases cover GetAll refused as not supported, an unknown
    // Properties member, an undeclared GetInterfaces that passes only without arguments, an empty
    // interface name, and the Introspectable and Peer interfaces, which pass.
    const Case cases[] = {
        {properties, "Get", "ss", nullptr},
        {properties, "Set", "ssv", nullptr},
        {properties, "GetAll", "s", "org.freedesktop.DBus.Error.NotSupported"},
        {properties, "Get", "s", "org.freedesktop.DBus.Error.InvalidArgs"},
        {properties, "Get", "", "org.freedesktop.DBus.Error.InvalidArgs"},
        {properties, "Set", "ss", "org.freedesktop.DBus.Error.InvalidArgs"},
        {properties, "Other", "ss", "org.freedesktop.DBus.Error.UnknownMethod"},
        {accessible, "GetChildAtIndex", "i", nullptr},
        {accessible, "GetChildAtIndex", "", "org.freedesktop.DBus.Error.InvalidArgs"},
        {accessible, "GetChildAtIndex", "s", "org.freedesktop.DBus.Error.InvalidArgs"},
        {accessible, "GetChildAtIndex", "ii", "org.freedesktop.DBus.Error.InvalidArgs"},
        {accessible, "GetRole", "", nullptr},
        {accessible, "GetInterfaces", "", nullptr},   // answered, though not declared
        {accessible, "GetInterfaces", "i", "org.freedesktop.DBus.Error.InvalidArgs"},
        {component, "Contains", "iiu", nullptr},      // an arg without direction is an in-argument
        {component, "Contains", "ii", "org.freedesktop.DBus.Error.InvalidArgs"},
        {"org.a11y.atspi.Text", "GetText", "ii", "org.freedesktop.DBus.Error.UnknownInterface"},
        {"", "GetRole", "", nullptr},
        {"org.freedesktop.DBus.Introspectable", "Introspect", "", nullptr},
        {"org.freedesktop.DBus.Peer", "Ping", "", nullptr},
    };
    for (const Case& c : cases) {
        // fromLatin1 is enough because every case string is plain ASCII.
        const auto refusal = RefuseAtSpiCall(QString::fromLatin1(c.interface), QString::fromLatin1(c.member),
                                             QString::fromLatin1(c.signature), kDeclared);
        // Label for failure messages, e.g. "org.a11y.atspi.Accessible.GetChildAtIndex(i)".
        const std::string what = std::string(c.interface) + "." + c.member + "(" + c.signature + ")";
        if (!c.error) {
            // gtest only evaluates the streamed message when the expectation fails, that is when
            // refusal holds a value, so dereferencing it here never touches an empty result.
            EXPECT_FALSE(refusal) << what << ": " << refusal->errorName.toStdString();
        } else {
            // ASSERT ends the test on an empty result, so the dereference on the next line only
            // runs when a refusal exists.
            ASSERT_TRUE(refusal) << what;
            EXPECT_EQ(refusal->errorName.toStdString(), c.error) << what;
        }
    }
    // An object the adaptor does not know declares nothing.
    EXPECT_TRUE(RefuseAtSpiCall(QString::fromLatin1(accessible), QStringLiteral("GetRole"), QString(), QString()));
}

}  // namespace
}  // namespace sonnavet::qttest
