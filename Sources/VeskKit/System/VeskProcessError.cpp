/*
 * Builds process errors of three kinds along with their English and Turkish messages. The
 * constructor caches the English text so what() can return a pointer that stays valid.
 * errorDescription chooses the language through veskText on each call, except for a non-zero exit,
 * whose message is the child's trimmed standard error, or "Process exited with code N." when that
 * is blank.
 */
#include "VeskProcessError.h"

#include "VeskText.h"

#include <string_view>

namespace {

std::string trimmed(std::string_view s) {
    const char* ws = " \t\n\r\v\f";
    auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(ws);
    return std::string(s.substr(b, e - b + 1));
}

} // namespace

VeskProcessError::VeskProcessError(Kind kind, std::string text, std::int32_t code)
    : kind_(kind), text_(std::move(text)), code_(code) {
    english_ = descriptionPair().first;
}

VeskProcessError VeskProcessError::binaryNotFound(std::string name) {
    return VeskProcessError(Kind::binaryNotFound, std::move(name), 0);
}

VeskProcessError VeskProcessError::nonZeroExit(std::int32_t code, std::string standardError) {
    return VeskProcessError(Kind::nonZeroExit, std::move(standardError), code);
}

VeskProcessError VeskProcessError::cancelled() {
    return VeskProcessError(Kind::cancelled, {}, 0);
}

std::pair<std::string, std::string> VeskProcessError::descriptionPair() const {
    switch (kind_) {
    case Kind::binaryNotFound:
        return {"Required executable '" + text_ + "' was not found.",
                "Gerekli '" + text_ + "' aracı bulunamadı."};
    case Kind::nonZeroExit: {
        // Example: code 2 with standard error "  \n" trims to nothing, so the message becomes
        // "Process exited with code 2."
        std::string message = trimmed(text_);
        if (message.empty()) message = "Process exited with code " + std::to_string(code_) + ".";
        return {message, message};
    }
    case Kind::cancelled:
        return {"Operation cancelled.", "İşlem iptal edildi."};
    }
    return {};
}

std::string VeskProcessError::errorDescription() const {
    auto [en, tr] = descriptionPair();
    // The exit message is the child's own text (or a number): the same in every language.
    if (kind_ == Kind::nonZeroExit) return en;
    return veskText(en, tr);
}
