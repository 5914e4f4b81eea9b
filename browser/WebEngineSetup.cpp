#include "WebEngineSetup.h"

#include "WebEngineBridge.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QQuickWindow>

namespace tarmaq::browser {

namespace {

// Engine switches that open the page, its traffic or the password in it to other
// programs: remote debugging and the engine's own logs.
bool IsEngineDebugSwitch(const QByteArray& argument) {
    // The engine takes its switches with one dash or two.
    const QByteArray name = argument.startsWith("--")  ? argument.mid(2)
                            : argument.startsWith('-') ? argument.mid(1)
                                                       : QByteArray();
    for (const char* prefix : {"remote-debugging", "enable-logging", "log-file", "log-level",
                               "v=", "vmodule", "auto-open-devtools"})
        if (name.startsWith(prefix))
            return true;
    return false;
}

// No traffic of the engine's own: it would be refused where only the game is reached,
// and it is nothing the player asked for.
constexpr const char* QuietSwitches[] = {"--disable-background-networking",
                                         "--disable-component-update", "--no-first-run",
                                         "--disable-sync",
                                         // The game's pages are plain: drawn without the GPU,
                                         // as the window is (see SetUpEngine).
                                         "--disable-gpu"};

} // namespace

void DropEngineDebugSwitches(int& argc, char** argv) {
    int kept = 0;
    for (int i = 0; i < argc; ++i)
        if (i == 0 || !IsEngineDebugSwitch(QByteArray(argv[i])))
            argv[kept++] = argv[i];
    argc = kept;
    argv[argc] = nullptr;
}

void PrepareEngineEnvironment() {
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    QByteArray switches;
    for (const auto& item : qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' '))
        if (!item.isEmpty() && !IsEngineDebugSwitch(item))
            switches += item + ' ';
    for (const char* item : QuietSwitches)
        if (!switches.contains(item))
            switches += QByteArray(item) + ' ';
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", switches.trimmed());
    // Drawn in software (see SetUpEngine), the program needs no OpenGL from the X11
    // connection either: asked whether it has it, the connection would load the system's
    // OpenGL (without a GPU, Mesa's software rasteriser and LLVM), which took most of the
    // application's start. A setting of the user's is kept.
    if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
}

void SetUpEngine(int& argc, char** argv) {
    DropEngineDebugSwitches(argc, argv);
    PrepareEngineEnvironment();
    // Drawn in software, the window and the page need no OpenGL context shared between
    // them: making one at start-up (with the system's software rasteriser where there is no
    // GPU) held the window back by a tenth of a second and kept megabytes.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

Bridge& MakePageBridge(QObject& owner, std::function<bool(const std::u16string&)> redirectFence) {
    auto* bridge = new WebEngineBridge(nullptr, &owner);
    bridge->SetRedirectFence(std::move(redirectFence));
    return *bridge;
}

} // namespace tarmaq::browser
