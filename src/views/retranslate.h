#pragma once

// Live re-translation of keyed texts. A view registers each widget's keyed text once:
//
//     translated(title_label, SETTINGS_DIALOG_TITLE);                      // setText
//     translated(search_edit, SEARCH_PLACEHOLDER, &QLineEdit::setPlaceholderText);
//     translated(button, APP_BAR_UPDATE_TOOLTIP, &QWidget::setToolTip);
//     translated(label, UPDATE_BANNER_MSG, &QLabel::setText,
//                [this] { return TrArgs{{"version", m_version}}; });
//     translated(this, SETTINGS_DIALOG_TITLE, [this](const QString& t) { setWindowTitle(t); });
//
// The text is applied at once and again after every locale_changed(); the registration
// ends by itself when the target is destroyed. Texts that depend on a view's state are
// recomputed by the view's own slot connected to locale_changed().

#include "services/locale_service.h"
#include "strings/strings.h"

#include <QObject>
#include <QString>
#include <concepts>
#include <functional>
#include <type_traits>
#include <utility>

namespace tarnwick {

// Placeholder values computed at each application (e.g. from the view's current state).
using TrArgsSource = std::function<TrArgs()>;

namespace retranslate_detail {
// Applies once, then on every locale change while `target` lives.
void register_text(QObject* target, StringKey key, std::function<void(const QString&)> apply,
                   TrArgsSource args);
} // namespace retranslate_detail

// A member function of the target taking the text (&QLabel::setText), or any callable
// taking a QString.
template <typename Setter>
concept TextSetter =
    std::is_member_function_pointer_v<Setter> || std::is_invocable_v<const Setter&, const QString&>;

template <typename Target>
concept HasSetText = requires(Target* target, const QString& text) {
    target->setText(text);
};

template <std::derived_from<QObject> Target, TextSetter Setter>
void translated(Target* target, StringKey key, Setter setter, TrArgsSource args = {}) {
    std::function<void(const QString&)> apply;
    if constexpr (std::is_member_function_pointer_v<Setter>) {
        apply = [target, setter](const QString& text) {
            (target->*setter)(text);
        };
    } else {
        apply = [setter = std::move(setter)](const QString& text) {
            setter(text);
        };
    }
    retranslate_detail::register_text(target, key, std::move(apply), std::move(args));
}

// The common case: the target's own setText.
template <std::derived_from<QObject> Target>
requires HasSetText<Target>
void translated(Target* target, StringKey key, TrArgsSource args = {}) {
    translated(
        target, key, [target](const QString& text) { target->setText(text); }, std::move(args));
}

} // namespace tarnwick
