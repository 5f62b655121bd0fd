#pragma once

#include <memory>
#include <optional>

#include <QAccessible>
#include <QObject>
#include <QString>

namespace sonnavet {

// Why a call from the accessibility bus must not reach Qt's AT-SPI adaptor.
struct AtSpiRefusal {
    QString errorName;   // a D-Bus error name
    QString message;
};

// Qt 6.4's AT-SPI adaptor reads the arguments of a call by position without
// looking how many there are: org.freedesktop.DBus.Properties.GetAll (one
// argument), a Get with one, or a method called without its arguments makes it
// read past the list and kills the program. A call may pass when:
//   - it names no interface, or Introspectable or Peer (the adaptor reads nothing);
//   - it is Properties.Get with (ss) or Properties.Set with (ssv); GetAll is refused;
//   - its interface is declared in `introspection` (what the adaptor declares for
//     the called object) and the method takes exactly the declared in-arguments,
//     or, not declared there, no arguments at all.
std::optional<AtSpiRefusal> RefuseAtSpiCall(const QString& interface, const QString& member,
                                            const QString& signature, const QString& introspection);

// Puts a filter in front of Qt's AT-SPI adaptor on the accessibility bus as
// soon as the accessibility bridge is up, so that only calls RefuseAtSpiCall
// lets pass reach the adaptor; the others get an error reply. Without a bridge
// (no accessibility bus, a platform without one) it does nothing. When it goes,
// the adaptor takes its place again. One instance at a time.
class QtAccessibilityGuard : private QAccessible::ActivationObserver {
public:
    QtAccessibilityGuard();
    ~QtAccessibilityGuard() override;

    QtAccessibilityGuard(const QtAccessibilityGuard&) = delete;
    QtAccessibilityGuard& operator=(const QtAccessibilityGuard&) = delete;

private:
    class Filter;

    void accessibilityActiveChanged(bool active) override;
    void Install();

    QObject context;   // for queued calls
    std::unique_ptr<Filter> filter;
};

}  // namespace sonnavet
