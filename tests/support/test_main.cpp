#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Every test binary has a QApplication, so that widgets, message boxes and the application
// title behave as in the programs.
// Leaks that system libraries (D-Bus, fontconfig, X) keep until exit are not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libxcb\n"
           "leak:libX11.so\nleak:libQt6WebEngineCore.so\nleak:libubsan.so\n";
}

int main(int argc, char** argv)
{
    // The programs that the tests start inherit this, and are built with the same sanitizers.
    if (qEnvironmentVariableIsEmpty("LSAN_OPTIONS"))
        qputenv("LSAN_OPTIONS", "suppressions=" MAROVIA_LSAN_SUPPRESSIONS);
    // The browser engine, in the tests and in the launchers they start, runs as root here,
    // where its sandbox cannot start, and on displays without a GPU.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // The programs that tests start keep their logs in a folder of this run, not the user's.
    const QTemporaryDir state;
    if (state.isValid())
        qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs without the tests' environment and maybe without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
