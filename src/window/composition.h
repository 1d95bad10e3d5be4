#pragma once

#include <QString>

#include <memory>

class QKeyEvent;

// Composes keys as the system's input method does (a dead key and its
// letter, a compose sequence), for keys that were kept during a wait and are
// handed on afterwards. The system composes a key as it arrives, and only
// for a control that takes text: a key that came while a button had the
// focus reaches the window raw, and handed on later to the text box, would
// lose its accent. Keys are known by their keysyms, as X11 and Wayland give
// them; a key without one passes as it is.
class Composition
{
public:
    Composition();
    ~Composition();

    struct Step
    {
        bool taken = false; // the key is part of a sequence, and goes no further
        QString text;       // what a completed sequence makes
    };

    // Feeds a key press to the sequence under way.
    Step feed(const QKeyEvent &press);

private:
    struct Table;
    // Read from the locale's compose file the first time a kept key is
    // handed on: most sessions never need it.
    std::unique_ptr<Table> m_table;
};
