#pragma once

// The meta types the panel tests' data rows carry, declared once: this folder's tests compile in batches,
// where a second declaration of one would clash.

#include "core/localization/app_locale.h"
#include "fixtures/fake_panel.h"

#include <QList>
#include <QMetaType>
#include <nlohmann/json.hpp>

Q_DECLARE_METATYPE(nlohmann::ordered_json)
Q_DECLARE_METATYPE(zindle::AppLocale)
Q_DECLARE_METATYPE(zindle::test::PanelAnswer)
Q_DECLARE_METATYPE(QList<zindle::test::PanelAnswer>)
