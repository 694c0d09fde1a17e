/*
 * Turns the doctor's findings into plain text or a JSON array, and into the exit status: local
 * failure when any finding fails, success otherwise, warnings included.
 */
#include "DoctorReport.h"

#include "ExitCodes.h"

#include <QJsonObject>

#include <algorithm>

namespace kestrel::cli {

const char* LevelWord(DoctorFinding::Level level) {
    switch (level) {
    case DoctorFinding::Level::Ok:
        return "ok";
    case DoctorFinding::Level::Warn:
        return "warn";
    case DoctorFinding::Level::Fail:
        return "fail";
    }
    // A value outside the three levels reads as fail.
    return "fail";
}

std::string DoctorText(const DoctorFindings& findings) {
    std::string text;
    for (const DoctorFinding& f : findings) {
        std::string word = LevelWord(f.level);
        // Pads the word to five characters so the checks line up: "ok" becomes "ok   ", matching
        // the fix line's five spaces.
        word.resize(5, ' ');
        // Every line ends in a newline, the last one too, which RunDoctor cuts off before
        // printing.
        text += word + f.check + ": " + f.text + "\n";
        if (!f.fix.empty())
            text += "     fix: " + f.fix + "\n";
    }
    return text;
}

QJsonArray DoctorJson(const DoctorFindings& findings) {
    QJsonArray array;
    for (const DoctorFinding& f : findings) {
        QJsonObject o;
        o[QStringLiteral("check")] = QString::fromStdString(f.check);
        o[QStringLiteral("status")] = QString::fromLatin1(LevelWord(f.level));
        o[QStringLiteral("text")] = QString::fromStdString(f.text);
        // A finding without a fix gets no fix key at all rather than an empty one.
        if (!f.fix.empty())
            o[QStringLiteral("fix")] = QString::fromStdString(f.fix);
        array.append(o);
    }
    return array;
}

int DoctorExit(const DoctorFindings& findings) {
    const bool failed = std::any_of(findings.begin(), findings.end(), [](const DoctorFinding& f) {
        return f.level == DoctorFinding::Level::Fail;
    });
    return failed ? kExitLocalFailure : kExitOk;
}

} // namespace kestrel::cli
