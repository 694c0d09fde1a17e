/*
 * Answers the info options and refuses unknown arguments before any Qt application exists.
 * Leftovers are checked only after Application has taken its own arguments. Any code a check
 * returns becomes the exit code.
 */
#include "app/Application.h"
#include "app/CommandLine.h"
#include "controls/FirstFrameReport.h"

int main(int argc, char* argv[]) {
    if (const auto code = kestrel::AnswerInfoOptions(argc, argv))
        return *code;
    if (const auto code = kestrel::RefuseUnknownArguments(argc, argv))
        return *code;
    kestrel::Application app(argc, argv);
    kestrel::FirstFrameReport::InstallIfAsked(app, "kestrel::MainWindow");
    if (const auto code = kestrel::RefuseLeftoverArguments(app.arguments()))
        return *code;
    return app.Run();
}
