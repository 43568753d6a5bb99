#include "views/retranslate.h"

namespace tarnwick::retranslate_detail {

void register_text(QObject* target, StringKey key, std::function<void(const QString&)> apply,
                   TrArgsSource args) {
    if (target == nullptr) {
        return;
    }
    auto reapply = [key, apply = std::move(apply), args = std::move(args)] {
        apply(args ? tarnwick::tr(key, args()) : tarnwick::tr(key));
    };
    reapply();
    // `target` as the context: the connection ends with it, and the slot runs in its thread.
    QObject::connect(locale_changed(), &LocaleNotifier::changed, target,
                     [reapply = std::move(reapply)](const QString&) { reapply(); });
}

} // namespace tarnwick::retranslate_detail
