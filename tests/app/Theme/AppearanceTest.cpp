/*
 * Runs an Appearance against a fake settings portal on a test session bus and checks the colour
 * scheme it settles on. The application's palette decides until the portal answers, then the
 * portal's value does, and later announcements can change it again. The fixture gives the app, the
 * portal and a stranger a named connection each. These names and the palette are state of the
 * whole process, so they have to be reset between cases. Answers arrive through the event loop, so
 * nothing changes until runUntil lets it run.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>
#include <chrono>
#include <optional>

#include "Support/FakePortal.h"
#include "Support/RunUntil.h"
#include "Support/SessionBus.h"
#include "Theme/Appearance.h"

namespace ruvel {
namespace {

using namespace std::chrono_literals;
using test::announce;
using test::FakePortal;
using test::portalName;
using test::portalPath;
using test::runUntil;

// A window that paints itself in the theme's background, as every view does.
class Probe : public QWidget {
public:
    Probe() { resize(40, 40); }
    int paints = 0;
    QColor painted;

protected:
    // The colour is looked up anew at each paint and kept, so a test can tell a repaint in the new
    // scheme from one in the old.
    void paintEvent(QPaintEvent*) override {
        ++paints;
        painted = Theme::background.of(*this);
        QPainter(this).fillRect(rect(), painted);
    }
};

class AppearanceTest : public testing::Test {
protected:
    AppearanceTest() : saved_(QApplication::palette()) {}
    // This body runs before the members are destroyed, so the connections close while the bus
    // still exists. The palette belongs to the application and would otherwise leak into the next
    // test.
    ~AppearanceTest() override {
        QDBusConnection::disconnectFromBus("app");
        QDBusConnection::disconnectFromBus("portal");
        QDBusConnection::disconnectFromBus("other");
        QApplication::setPalette(saved_);
    }

    // A fatal assertion here skips the test body, which could not do anything useful without a
    // bus.
    void SetUp() override { ASSERT_TRUE(bus.running()) << bus.failure(); }

    // Qt hands back the open connection if the name is already in use, so a fresh one needs
    // disconnectFromBus first.
    QDBusConnection connect(const QString& name) {
        return QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
    }

    // The portal, on a connection of its own that owns the portal's name.
    QDBusConnection startPortal(FakePortal& portal) {
        QDBusConnection connection = connect("portal");
        // The object is registered before the name is claimed, so whoever finds the name owned
        // also finds the object.
        EXPECT_TRUE(connection.registerVirtualObject(portalPath, &portal));
        EXPECT_TRUE(connection.registerService(portalName));
        return connection;
    }

    static void setPaletteWindow(QColor window) {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, window);
        QApplication::setPalette(palette);
    }

    test::SessionBus bus;

private:
    QPalette saved_;
};

TEST_F(AppearanceTest, ThePortalsColourSchemeDecides) {
    struct Case {
        const char* name;
        std::optional<QVariant> setting;
        QColor paletteWindow;  // the opposite of the answer, so that the answer shows
        ColorScheme scheme;
    };
    const std::vector<Case> cases{
        {"1 prefers dark", QVariant(1u), Qt::white, ColorScheme::dark},
        {"0 has no preference", QVariant(0u), Qt::black, ColorScheme::light},
        {"2 prefers light", QVariant(2u), Qt::black, ColorScheme::light},
        {"no value", std::nullopt, Qt::black, ColorScheme::light},
        {"not a number", QVariant(QStringLiteral("1")), Qt::black, ColorScheme::light},
    };
    // For "1 prefers dark" the white palette first gives light, and only the portal's answer can
    // turn it dark.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePortal portal(c.setting);
        // The returned handle can be dropped, because Qt keeps a named connection open until it is
        // disconnected.
        startPortal(portal);
        setPaletteWindow(c.paletteWindow);
        Appearance appearance(connect("app"));
        EXPECT_NE(appearance.scheme(), c.scheme);  // the palette's, until the portal answers
        EXPECT_TRUE(runUntil([&] { return appearance.scheme() == c.scheme; }));
        EXPECT_EQ(portal.reads, 1);
        EXPECT_EQ(schemeOf(QApplication::palette()), c.scheme);
        // Both names must be free again, or the next case would reuse these connections.
        QDBusConnection::disconnectFromBus("app");
        QDBusConnection::disconnectFromBus("portal");
    }
}

TEST_F(AppearanceTest, WithoutAPortalThePalettesWindowLightnessDecides) {
    struct Case {
        QColor window;
        ColorScheme scheme;
    };
    // The two greys mark the boundary: lightness 127 is still dark, 128 is already light.
    const std::vector<Case> cases{
        {QColor(0x1E1E20), ColorScheme::dark},
        {QColor(127, 127, 127), ColorScheme::dark},
        {QColor(128, 128, 128), ColorScheme::light},
        {QColor(Qt::white), ColorScheme::light},
    };
    for (const auto& c : cases) {
        setPaletteWindow(c.window);
        Appearance appearance(connect("app"));
        EXPECT_EQ(appearance.scheme(), c.scheme) << c.window.name().toStdString();
        // The failed read changes nothing.
        runUntil([] { return false; }, 200ms);
        EXPECT_EQ(appearance.scheme(), c.scheme) << c.window.name().toStdString();
        QDBusConnection::disconnectFromBus("app");
    }
    // Nor does a session without a bus.
    setPaletteWindow(Qt::black);
    // No connection was opened under this name, so the object gets a disconnected one.
    Appearance unconnected(QDBusConnection("none"));
    runUntil([] { return false; }, 100ms);
    EXPECT_EQ(unconnected.scheme(), ColorScheme::dark);
}

TEST_F(AppearanceTest, AChangeBeforeTheFirstAnswerOutdatesIt) {
    FakePortal portal(QVariant(0u));
    // Set before the app connects, so that its first read is already held back.
    portal.holdAnswers = true;
    QDBusConnection portalConnection = startPortal(portal);
    setPaletteWindow(Qt::white);
    Appearance appearance(connect("app"));
    // The read must have reached the portal before the change is announced, otherwise the order
    // under test would not occur.
    ASSERT_TRUE(runUntil([&] { return portal.reads == 1; }));
    announce(portalConnection, "org.freedesktop.appearance", "color-scheme", QVariant(1u));
    ASSERT_TRUE(runUntil([&] { return appearance.scheme() == ColorScheme::dark; }));
    // The late answer still says 0, which would turn the scheme back to light if it were applied.
    portal.answer();
    runUntil([] { return false; }, 200ms);
    EXPECT_EQ(appearance.scheme(), ColorScheme::dark);
}

TEST_F(AppearanceTest, AChangeRepaintsAnOpenWindowInTheOtherScheme) {
    FakePortal portal(QVariant(0u));
    QDBusConnection portalConnection = startPortal(portal);
    Appearance appearance(connect("app"));
    ASSERT_TRUE(runUntil([&] { return portal.reads == 1; }));
    std::vector<ColorScheme> heard;
    QObject::connect(&appearance, &Appearance::changed, [&](ColorScheme scheme) { heard.push_back(scheme); });

    Probe window;
    window.show();
    ASSERT_TRUE(runUntil([&] { return window.paints > 0; }));
    EXPECT_EQ(window.painted, Theme::background.in(ColorScheme::light));
    const WId opened = window.winId();

    // Others than the portal, and other settings, change nothing.
    QDBusConnection other = connect("other");
    // The first has the right setting but the wrong sender, the second the wrong key, the third
    // the wrong namespace.
    announce(other, "org.freedesktop.appearance", "color-scheme", QVariant(1u));
    announce(portalConnection, "org.freedesktop.appearance", "accent-color", QVariant(1u));
    announce(portalConnection, "org.gnome.desktop.interface", "color-scheme", QVariant(1u));
    runUntil([] { return false; }, 200ms);
    EXPECT_EQ(appearance.scheme(), ColorScheme::light);

    const int paintsBefore = window.paints;
    announce(portalConnection, "org.freedesktop.appearance", "color-scheme", QVariant(1u));
    ASSERT_TRUE(runUntil([&] { return window.paints > paintsBefore && window.painted == QColor(0x1E1E20); }));
    EXPECT_EQ(window.grab().toImage().pixelColor(20, 20), QColor(0x1E1E20));
    // The same native window id shows that the window was repainted and not created again.
    EXPECT_EQ(window.winId(), opened);
    EXPECT_TRUE(window.isVisible());

    announce(portalConnection, "org.freedesktop.appearance", "color-scheme", QVariant(0u));
    ASSERT_TRUE(runUntil([&] { return window.painted == QColor(Qt::white); }));
    // The three ignored announcements left no entry here either.
    EXPECT_EQ(heard, (std::vector{ColorScheme::dark, ColorScheme::light}));
}

}  // namespace
}  // namespace ruvel
