/*
 * Guards the object that Qt's accessibility bridge registers at the AT-SPI accessible subtree.
 * Install swaps that object for a Filter that holds a guarded pointer to it. The Filter checks
 * each call with RefuseAtSpiCall against the introspection the adaptor itself gives for the called
 * path, and only then forwards it. Install runs from a zero-delay timer, queued by the constructor
 * and by every change to active. The destructor puts the adaptor back only while the filter is
 * still the object registered there.
 */
#include "platform/qt/QtAccessibilityGuard.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QTimer>
#include <QXmlStreamReader>

namespace sonnavet {

namespace {

// The name under which Qt's bridge opens the accessibility bus, and the
// subtree its adaptor serves there.
const QString kConnectionName = QStringLiteral("a11y");
const QString kAccessiblePath = QStringLiteral("/org/a11y/atspi/accessible");

const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kNotSupported = QStringLiteral("org.freedesktop.DBus.Error.NotSupported");
const QString kUnknownInterface = QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface");
const QString kUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");

// When FindMethod finds neither the interface nor the method, both flags stay false and
// inSignature stays empty.
struct Declared {
    bool interfaceFound = false;
    bool methodFound = false;
    QString inSignature;   // the method's in-arguments' types, in order
};

// The fragment is wrapped in one root element because it may hold several interface elements side
// by side. Arguments without a direction count as in-arguments, and their types are concatenated:
// args "s" and "i" give "si".
Declared FindMethod(const QString& introspection, const QString& interface, const QString& member)
{
    Declared found;
    QXmlStreamReader xml(QStringLiteral("<node>") + introspection + QStringLiteral("</node>"));
    bool inInterface = false;
    bool inMethod = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == QLatin1String("interface")) inInterface = false;
            // Stops at the end of the first matching method, so the arguments of a later method
            // with the same name are not appended.
            if (xml.name() == QLatin1String("method") && inMethod) return found;
            continue;
        }
        if (token != QXmlStreamReader::StartElement) continue;
        const auto attributes = xml.attributes();
        if (xml.name() == QLatin1String("interface")) {
            inInterface = attributes.value(QLatin1String("name")) == interface;
            found.interfaceFound = found.interfaceFound || inInterface;
        } else if (inInterface && xml.name() == QLatin1String("method")) {
            inMethod = attributes.value(QLatin1String("name")) == member;
            found.methodFound = found.methodFound || inMethod;
        } else if (inMethod && xml.name() == QLatin1String("arg") &&
                   attributes.value(QLatin1String("direction")) != QLatin1String("out")) {
            found.inSignature += attributes.value(QLatin1String("type"));
        }
    }
    return found;
}

}  // namespace

std::optional<AtSpiRefusal> RefuseAtSpiCall(const QString& interface, const QString& member,
                                            const QString& signature, const QString& introspection)
{
    // These interfaces pass without a look at the introspection.
    if (interface.isEmpty() || interface == QLatin1String("org.freedesktop.DBus.Introspectable") ||
        interface == QLatin1String("org.freedesktop.DBus.Peer"))
        return std::nullopt;
    // Properties calls are judged by member and signature alone; the adaptor's introspection is
    // not consulted for them.
    if (interface == kProperties) {
        if ((member == QLatin1String("Get") && signature == QLatin1String("ss")) ||
            (member == QLatin1String("Set") && signature == QLatin1String("ssv")))
            return std::nullopt;
        if (member == QLatin1String("GetAll"))
            return AtSpiRefusal{kNotSupported, QStringLiteral("GetAll is not supported here; read each property with Get")};
        if (member == QLatin1String("Get") || member == QLatin1String("Set"))
            return AtSpiRefusal{kInvalidArgs, member + QStringLiteral(" with arguments (") + signature + QLatin1Char(')')};
        return AtSpiRefusal{kUnknownMethod, QStringLiteral("No method ") + member + QStringLiteral(" in ") + kProperties};
    }
    const Declared declared = FindMethod(introspection, interface, member);
    if (!declared.interfaceFound)
        return AtSpiRefusal{kUnknownInterface, QStringLiteral("No interface ") + interface + QStringLiteral(" here")};
    // A declared method needs its exact in-signature, so declared "ii" refuses "i" and "". A
    // method the interface does not declare passes only with no arguments.
    if (declared.methodFound ? signature == declared.inSignature : signature.isEmpty()) return std::nullopt;
    return AtSpiRefusal{kInvalidArgs, member + QStringLiteral(" with arguments (") + signature + QLatin1Char(')')};
}

// Stands where Qt's adaptor was registered and hands it the calls that may pass.
class QtAccessibilityGuard::Filter : public QDBusVirtualObject {
public:
    explicit Filter(QDBusVirtualObject* qtAdaptor) : adaptor(qtAdaptor) {}

    QDBusVirtualObject* Adaptor() const { return adaptor; }

    // Once the adaptor is destroyed the QPointer is null, and the filter then declares nothing.
    QString introspect(const QString& path) const override { return adaptor ? adaptor->introspect(path) : QString(); }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Returning false leaves the message unhandled when the adaptor is gone.
        if (!adaptor) return false;
        const std::optional<AtSpiRefusal> refusal = RefuseAtSpiCall(
            message.interface(), message.member(), message.signature(), adaptor->introspect(message.path()));
        if (!refusal) return adaptor->handleMessage(message, connection);
        // A refused call that wants no reply is still reported as handled, so it is dropped
        // silently.
        if (!message.isReplyRequired()) return true;
        return connection.send(message.createErrorReply(refusal->errorName, refusal->message));
    }

private:
    QPointer<QDBusVirtualObject> adaptor;
};

QtAccessibilityGuard::QtAccessibilityGuard()
{
    // Observing starts before the first Install, so a bridge that comes up later is still caught.
    QAccessible::installActivationObserver(this);
    // The bridge may be up already.
    QTimer::singleShot(0, &context, [this] { Install(); });
}

QtAccessibilityGuard::~QtAccessibilityGuard()
{
    QAccessible::removeActivationObserver(this);
    if (!filter) return;
    QDBusConnection bus(kConnectionName);
    // If another object has taken the path meanwhile, it is left in place.
    if (bus.isConnected() && bus.objectRegisteredAt(kAccessiblePath) == filter.get()) {
        bus.unregisterObject(kAccessiblePath);
        // If the adaptor was deleted in the meantime, the path stays empty.
        if (QDBusVirtualObject* adaptor = filter->Adaptor())
            bus.registerVirtualObject(kAccessiblePath, adaptor, QDBusConnection::SubPath);
    }
}

void QtAccessibilityGuard::accessibilityActiveChanged(bool active)
{
    // The bridge tells before it registers its adaptor; step in right after,
    // before any call to the adaptor is delivered.
    if (active) QTimer::singleShot(0, &context, [this] { Install(); });
}

void QtAccessibilityGuard::Install()
{
    QDBusConnection bus(kConnectionName);
    if (!bus.isConnected()) return;
    QObject* registered = bus.objectRegisteredAt(kAccessiblePath);
    // Nothing registered, or an object that is not a virtual object, gives null, and Install then
    // does nothing.
    auto* adaptor = qobject_cast<QDBusVirtualObject*>(registered);
    // Without this check a second Install would wrap the filter in another filter.
    if (!adaptor || adaptor == filter.get()) return;
    auto next = std::make_unique<Filter>(adaptor);
    bus.unregisterObject(kAccessiblePath);
    // When the filter cannot be registered, the adaptor is put back so the bus keeps serving
    // calls; the unused filter is freed with next.
    if (!bus.registerVirtualObject(kAccessiblePath, next.get(), QDBusConnection::SubPath)) {
        bus.registerVirtualObject(kAccessiblePath, adaptor, QDBusConnection::SubPath);
        return;
    }
    // Any earlier Filter is deleted here; it had already been displaced at the path by the adaptor
    // that was just found.
    filter = std::move(next);
}

}  // namespace sonnavet
