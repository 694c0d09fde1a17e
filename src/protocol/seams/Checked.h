#pragma once
// What a check of the program's input returns: the value it made, or the
// refusal that says why not (the first check that failed), in the words of
// the box the window shows for it. A check with nothing to make returns the
// refusal or nothing (std::optional<Message>).

#include "protocol/seams/Notifier.h"

#include <variant>

namespace kestrel {

template <typename T> using Checked = std::variant<T, Message>;

template <typename T> const Message* RefusalOf(const Checked<T>& checked) {
    return std::get_if<Message>(&checked);
}
template <typename T> const T* ValueOf(const Checked<T>& checked) {
    return std::get_if<T>(&checked);
}

} // namespace kestrel
