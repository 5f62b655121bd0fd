// The real program on a real accessibility bus. The test starts its own X
// server, session bus and AT-SPI bus launcher (which starts the accessibility
// bus and its registry), then the program on X, and calls it the way screen
// readers and inspection tools do, with well-formed and malformed calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The AT-SPI interface names and the root object path every application exposes; the timeout
// bounds each bus call and each process wait.
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");
constexpr int kCallTimeoutMs = 10000;

// Checks the condition first and the deadline second each round, sleeping 50 ms in between, so it
// returns false only after a failed check once time is up.
bool WaitFor(const std::function<bool()>& done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(50);
    }
    return true;
}

// Starts a program with the test's environment; its first line of output (an
// address, a display number) when asked for. With ownGroup the process leads a
// process group, so that what it starts in turn ends with it.
class Child {
public:
    Child(const QString& program, const QStringList& arguments, const QProcessEnvironment& env, bool ownGroup = false)
    {
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        // The modifier runs in the child before the program starts, making it the leader of a new
        // process group that its own children join.
        if (ownGroup) process.setChildProcessModifier([] { ::setpgid(0, 0); });
        process.start(program, arguments);
        group = ownGroup;
    }
    // Locals are destroyed in reverse order, so even after a failed assertion the program stops
    // first, then the launcher, the session bus and the X server.
    ~Child() { Stop(); }

    bool Started() { return process.waitForStarted(kCallTimeoutMs); }
    QString FirstLine()
    {
        // Waits up to 30 seconds for a whole line or for the process to end; with neither, the
        // line is empty, which callers assert against.
        WaitFor([&] { process.waitForReadyRead(50); return process.canReadLine() || !Running(); }, 30000);
        return QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    bool Running() const { return process.state() == QProcess::Running; }
    QProcess& Process() { return process; }

    // Asks it to end (SIGTERM) and waits; kills it when it does not.
    void Stop()
    {
        if (!Running()) return;
        // With a group, the negated pid sends the signal to every process in it.
        const qint64 pid = process.processId();
        ::kill(group ? -static_cast<pid_t>(pid) : static_cast<pid_t>(pid), SIGTERM);
        // SIGTERM gets 10 seconds; after that SIGKILL is sent and waited for as long again.
        if (!process.waitForFinished(kCallTimeoutMs)) {
            ::kill(group ? -static_cast<pid_t>(pid) : static_cast<pid_t>(pid), SIGKILL);
            process.waitForFinished(kCallTimeoutMs);
        }
    }

private:
    QProcess process;
    bool group = false;
};

QDBusMessage Call(const QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& member, const QVariantList& arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, member);
    call.setArguments(arguments);
    // Blocks until the reply, an error reply or the 10-second timeout; failures come back as error
    // messages, not exceptions.
    return bus.call(call, QDBus::Block, kCallTimeoutMs);
}

// An object reference, (so), from a reply argument.
std::pair<QString, QString> ObjectReference(const QVariant& argument)
{
    // An object reference is a structure of a bus name and an object path.
    const QDBusArgument in = argument.value<QDBusArgument>();
    QString service;
    QDBusObjectPath path;
    in.beginStructure();
    in >> service >> path;
    in.endStructure();
    return {service, path.path()};
}

QList<std::pair<QString, QString>> ObjectReferences(const QVariant& argument)
{
    const QDBusArgument in = argument.value<QDBusArgument>();
    QList<std::pair<QString, QString>> references;
    in.beginArray();
    while (!in.atEnd()) {
        QString service;
        QDBusObjectPath path;
        in.beginStructure();
        in >> service >> path;
        in.endStructure();
        references.append({service, path.path()});
    }
    in.endArray();
    return references;
}

std::string Name(const QDBusConnection& bus, const QString& service, const QString& path)
{
    // An error is returned as its name in angle brackets, so a failed lookup shows up in assertion
    // messages instead of an empty name.
    const QDBusMessage reply = Call(bus, service, path, kProperties, QStringLiteral("Get"), {kAccessible, QStringLiteral("Name")});
    const QString name = reply.type() == QDBusMessage::ReplyMessage
                             ? reply.arguments().value(0).value<QDBusVariant>().variant().toString()
                             : QStringLiteral("<%1>").arg(reply.errorName());
    return name.toStdString();
}

TEST(AccessibilityBus, MalformedCallsAreAnsweredAndTheProgramLivesOn)
{
    // The temporary directory stands in for the home and runtime directories, so nothing the
    // program writes lands in the user's own.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Inherited buses and displays are removed so every child uses only the servers started here,
    // and the accessibility overrides are dropped so Qt must learn from the launcher that
    // accessibility is on.
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY",
                             "NO_AT_BRIDGE", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());

    // -displayfd 1 makes the server print its display number on standard output, which FirstLine
    // reads.
    Child x(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                     QStringLiteral("tcp")},
            env);
    ASSERT_TRUE(x.Started()) << "Xvfb";
    const QString display = x.FirstLine();
    ASSERT_FALSE(display.isEmpty()) << "Xvfb gave no display";
    // A display number such as 99 becomes :99.
    env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display);

    // --print-address makes the bus print its address as the first line of output.
    Child session(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address")},
                  env);
    ASSERT_TRUE(session.Started()) << "dbus-daemon";
    const QString sessionAddress = session.FirstLine();
    ASSERT_FALSE(sessionAddress.isEmpty()) << "the session bus gave no address";
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionAddress);

    // The launcher owns org.a11y.Bus, starts the accessibility bus and reports
    // accessibility as enabled, as a desktop with a screen reader does.
    Child launcher(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                   {QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1")}, env, true);
    ASSERT_TRUE(launcher.Started()) << "at-spi-bus-launcher";
    const QDBusConnection sessionBus = QDBusConnection::connectToBus(sessionAddress, QStringLiteral("test-session"));
    ASSERT_TRUE(sessionBus.isConnected());
    // The launcher owns org.a11y.Bus once it is ready; until then the later calls would fail.
    ASSERT_TRUE(WaitFor([&] { return sessionBus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")).value(); },
                        30000));
    // Qt reads whether accessibility is on once, as it starts, and never again.
    const auto enabled = [&] {
        const QDBusMessage reply = Call(sessionBus, QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                        kProperties, QStringLiteral("Get"),
                                        {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
        return reply.type() == QDBusMessage::ReplyMessage &&
               reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
    };
    // The program must not start before this holds.
    ASSERT_TRUE(WaitFor(enabled, 30000)) << "the launcher never reported accessibility as enabled";
    // The accessibility bus is separate from the session bus; the test connects to it directly for
    // every further call.
    const QDBusMessage address = Call(sessionBus, QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                      QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    ASSERT_EQ(address.type(), QDBusMessage::ReplyMessage) << address.errorMessage().toStdString();
    const QDBusConnection bus =
        QDBusConnection::connectToBus(address.arguments().value(0).toString(), QStringLiteral("test-a11y"));
    ASSERT_TRUE(bus.isConnected());

    QProcessEnvironment programEnv = env;
    // The X platform matches the Xvfb server, and the audio goes to a file in the temporary
    // directory.
    programEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    programEnv.insert(QStringLiteral("SONNAVET_AUDIO_DRIVER"), QStringLiteral("file"));
    programEnv.insert(QStringLiteral("SONNAVET_AUDIO_FILE"), home.filePath(QStringLiteral("out.wav")));
    // The program registers with the accessibility registry once its window
    // is up. Now and then (2 runs in about 40 here, the registry listing
    // nothing though accessibility was on) a program started under load never
    // does; such a start is tried again, and said so.
    QString app;
    std::string seen;   // what the registry listed last, for the messages below
    std::unique_ptr<Child> started;
    // Up to three starts; the loop ends as soon as the application is found, and assigning a new
    // Child stops the previous one.
    for (int attempt = 1; attempt <= 3 && app.isEmpty(); ++attempt) {
        started = std::make_unique<Child>(QStringLiteral(SONNAVET_PROGRAM), QStringList{}, programEnv);
        ASSERT_TRUE(started->Started());
        const bool registered = WaitFor(
            [&] {
                // The registry root's children are the registered applications; the one whose root
                // is named sonnavet gives the bus name to talk to.
                const QDBusMessage children = Call(bus, QStringLiteral("org.a11y.atspi.Registry"), kRoot, kAccessible,
                                                   QStringLiteral("GetChildren"));
                if (children.type() != QDBusMessage::ReplyMessage) {
                    seen = "registry: " + children.errorMessage().toStdString();
                    return false;
                }
                seen = "registry lists:";
                for (const auto& [service, path] : ObjectReferences(children.arguments().value(0))) {
                    const std::string name = Name(bus, service, path);
                    seen += " " + service.toStdString() + " " + name + ";";
                    if (name == "sonnavet") app = service;
                }
                // The wait also ends if the program exits, which the assertion below reports with
                // its output.
                return !app.isEmpty() || !started->Running();
            },
            20000);
        ASSERT_TRUE(started->Running()) << "the program ended\n" << started->Process().readAll().toStdString();
        // A missed start is printed, not failed, so retries stay visible in the log.
        if (!registered)
            std::printf("attempt %d: the program did not show up on the accessibility bus (accessibility enabled: %d; %s)\n",
                        attempt, enabled() ? 1 : 0, seen.c_str());
    }
    ASSERT_FALSE(app.isEmpty()) << "the program did not show up on the accessibility bus in 3 starts (" << seen << ")";
    Child& program = *started;
    // The first child of the application root is the main window, named by its dialog caption.
    const QDBusMessage first = Call(bus, app, kRoot, kAccessible, QStringLiteral("GetChildAtIndex"), {0});
    ASSERT_EQ(first.type(), QDBusMessage::ReplyMessage) << first.errorMessage().toStdString();
    const QString window = ObjectReference(first.arguments().value(0)).second;
    EXPECT_EQ(Name(bus, app, window), "The Sonnavet");

    struct Malformed {
        const char* what;
        QString path;
        QString interface;
        QString member;
        QVariantList arguments;
        const char* error;
    };
    const QString component = QStringLiteral("org.a11y.atspi.Component");
    // Each malformed call expects a particular standard D-Bus error name.
    const Malformed calls[] = {
        {"GetAll on the root", kRoot, kProperties, QStringLiteral("GetAll"), {kAccessible},
         "org.freedesktop.DBus.Error.NotSupported"},
        {"Get without the property", kRoot, kProperties, QStringLiteral("Get"), {kAccessible},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"Set without the value", kRoot, kProperties, QStringLiteral("Set"),
         {QStringLiteral("org.a11y.atspi.Application"), QStringLiteral("Id")}, "org.freedesktop.DBus.Error.InvalidArgs"},
        {"GetChildAtIndex without the index", kRoot, kAccessible, QStringLiteral("GetChildAtIndex"), {},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"GetExtents of the window without the coordinate type", window, component, QStringLiteral("GetExtents"), {},
         "org.freedesktop.DBus.Error.InvalidArgs"},
        {"GetExtents of the root, which is no component", kRoot, component, QStringLiteral("GetExtents"), {},
         "org.freedesktop.DBus.Error.UnknownInterface"},
    };
    for (const Malformed& c : calls) {
        const QDBusMessage reply = Call(bus, app, c.path, c.interface, c.member, c.arguments);
        EXPECT_EQ(reply.errorName().toStdString(), c.error) << c.what << ": " << reply.errorMessage().toStdString();
        // An assertion, not an expectation: if a call crashes or hangs the program, the test stops
        // at that call.
        ASSERT_EQ(Name(bus, app, kRoot), "sonnavet") << "the program does not answer after " << c.what;
    }

    // Well-formed calls still reach the adaptor.
    const QDBusMessage extents = Call(bus, app, window, component, QStringLiteral("GetExtents"), {QVariant::fromValue(0u)});
    EXPECT_EQ(extents.type(), QDBusMessage::ReplyMessage) << extents.errorMessage().toStdString();
    const QDBusMessage interfaces = Call(bus, app, window, kAccessible, QStringLiteral("GetInterfaces"));
    EXPECT_TRUE(interfaces.arguments().value(0).toStringList().contains(component));

    // And the program still ends as usual.
    const qint64 pid = program.Process().processId();
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(program.Process().waitForFinished(30000));
    EXPECT_EQ(program.Process().exitStatus(), QProcess::NormalExit) << program.Process().readAll().toStdString();
    EXPECT_EQ(program.Process().exitCode(), 0);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Bus connections and processes need a core application but no windows; it is made after
    // Google Test has taken its own flags.
    QCoreApplication app(argc, argv);   // for the bus connections and the processes
    return RUN_ALL_TESTS();
}
