/*
 * Runs kept key presses through libxkbcommon's compose state, which lives on between calls, so
 * keys must be fed in the order they were pressed.
 */
#include "composition.h"

#include <QKeyEvent>

#include <xkbcommon/xkbcommon-compose.h>

#include <cstdlib>

namespace {

// The locale whose compose sequences apply, looked up as the system's own
// input method looks it up.
const char *composeLocale()
{
    // The first variable that is set and not empty wins: with LC_ALL empty and
    // LC_CTYPE=de_DE.UTF-8, LANG is not looked at.
    for (const char *variable : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char *value = std::getenv(variable); value && *value)
            return value;
    return "C";
}

} // namespace

struct Composition::Table
{
    Table()
        : context(xkb_context_new(XKB_CONTEXT_NO_FLAGS))
        , table(context ? xkb_compose_table_new_from_locale(context, composeLocale(), XKB_COMPOSE_COMPILE_NO_FLAGS)
                        : nullptr)
        , state(table ? xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS) : nullptr)
    {
    }
    ~Table()
    {
        xkb_compose_state_unref(state);
        xkb_compose_table_unref(table);
        xkb_context_unref(context);
    }

    // Declaration order is initialization order: each is made from the one before, and a failure
    // leaves the later ones null.
    xkb_context *context;
    xkb_compose_table *table;
    xkb_compose_state *state;
};

Composition::Composition() = default;
// Defined here because unique_ptr can delete Table only where the type is complete.
Composition::~Composition() = default;

Composition::Step Composition::feed(const QKeyEvent &press)
{
    const xkb_keysym_t keysym = press.nativeVirtualKey();
    if (keysym == XKB_KEY_NoSymbol)
        return {};
    if (!m_table)
        m_table = std::make_unique<Table>();
    // A Table that failed to load is kept, so the load is not tried again for each key.
    if (!m_table->state)
        return {}; // no compose sequences for this locale: keys pass as they are
    xkb_compose_state_feed(m_table->state, keysym);
    switch (xkb_compose_state_get_status(m_table->state)) {
    case XKB_COMPOSE_COMPOSING:
        return {true, {}};
    case XKB_COMPOSE_COMPOSED: {
        char text[64] = {};
        xkb_compose_state_get_utf8(m_table->state, text, sizeof text);
        xkb_compose_state_reset(m_table->state);
        return {true, QString::fromUtf8(text)};
    }
    // The key that breaks a sequence passes as it is; those taken before it stay taken.
    case XKB_COMPOSE_CANCELLED:
        xkb_compose_state_reset(m_table->state);
        return {};
    default:
        return {};
    }
}
