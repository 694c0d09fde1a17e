#pragma once
// One line of kestrel-cli doctor: what was looked at, how it stands, and
// what to do about it when it is not ok.

#include <string>
#include <vector>

namespace kestrel::cli {

struct DoctorFinding {
    enum class Level { Ok, Warn, Fail };
    Level level = Level::Ok;
    std::string check; // stable key, e.g. "ports", "card kws0"
    std::string text;  // what was found
    std::string fix;   // empty when ok
};
using DoctorFindings = std::vector<DoctorFinding>;

inline DoctorFinding Ok(std::string check, std::string text) {
    return {DoctorFinding::Level::Ok, std::move(check), std::move(text), {}};
}
inline DoctorFinding Warn(std::string check, std::string text, std::string fix) {
    return {DoctorFinding::Level::Warn, std::move(check), std::move(text), std::move(fix)};
}
inline DoctorFinding Fail(std::string check, std::string text, std::string fix) {
    return {DoctorFinding::Level::Fail, std::move(check), std::move(text), std::move(fix)};
}

} // namespace kestrel::cli
