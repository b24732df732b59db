/*
 * Both functions start from PX_BlendName: a title is translated, while menu items are given the
 * untranslated name with the mode as tag.
 */
#include "ui/panels/Umbrix_Blend_Modes.h"

#include "imaging/blend/PX_Blend.h"
#include "ui/common/QBPopUpButton.h"
#include "ui/common/QBText.h"

QString QBBlendModeMenu::title(std::int32_t mode) { return QBText::localized(QString::fromLatin1(PX_BlendName(mode))); }

void QBBlendModeMenu::fill(QBPopUpButton& button) {
    for (std::int32_t mode : Umbrix_Blend_Modes) button.addItem(QString::fromLatin1(PX_BlendName(mode)), int(mode));
}
