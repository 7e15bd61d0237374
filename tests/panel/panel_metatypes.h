#pragma once

// The meta types the panel tests' data rows carry, declared once: the tests compile in batches, where a
// second declaration of one would clash.

#include "fixtures/fake_panel.h"
#include "fixtures/shared_meta_types.h"

#include <QList>
#include <QMetaType>
#include <nlohmann/json.hpp>

Q_DECLARE_METATYPE(nlohmann::ordered_json)
Q_DECLARE_METATYPE(zindle::test::PanelAnswer)
Q_DECLARE_METATYPE(QList<zindle::test::PanelAnswer>)
