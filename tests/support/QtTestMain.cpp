// Test entry for tests that need a QApplication: offscreen unless told otherwise
// (on Windows: the native platform with Qt's own dialogs).
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // CMake lists the tests by running this with the caller's environment, not the
    // tests' own: listing needs no Qt, and Qt would make folders in the real home.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
#ifdef _WIN32
    // On Windows the tests use the native platform plugin (the Windows Qt has no
    // offscreen one; under Wine it needs an X display), and Qt's own file dialog,
    // which a test can fill in, where the program would show the system's.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
#else
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
