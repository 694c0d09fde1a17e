#include "core/ProgramDir.h"

#include <QCoreApplication>

namespace kestrel {

namespace {
QString& Told() {
    static QString dir;
    return dir;
}
} // namespace

QString ProgramDir() {
    return Told().isEmpty() ? QCoreApplication::applicationDirPath() : Told();
}

void SetProgramDir(const QString& dir) {
    Told() = dir;
}

} // namespace kestrel
