/*
 * Holds key words in a ring buffer between the host's key events and the BIOS reads, with a held
 * key repeating on the emulated clock.
 */
#include "platform/keyboard.h"

namespace {

// Puts a word into the BIOS buffer (dropped when the buffer is full, as the BIOS beeps).
void KeyboardPut(Pc& pc, KeyWord word) {
    Keyboard& kb = pc.keyboard;
    if (kb.count == Keyboard::BufferSize) {
        return;
    }
    // The oldest word is at head, so head + count, wrapped, is the first free slot.
    kb.buffer[(kb.head + kb.count) % Keyboard::BufferSize] = word;
    ++kb.count;
}

} // namespace

KeyWord KeyboardTake(Pc& pc) {
    Keyboard& kb = pc.keyboard;
    if (kb.count == 0) {
        return 0;
    }
    const KeyWord word = kb.buffer[kb.head];
    kb.head = (kb.head + 1) % Keyboard::BufferSize;
    --kb.count;
    return word;
}

void KeyDown(Pc& pc, KeyWord word) {
    Keyboard& kb = pc.keyboard;
    KeyboardPut(pc, word);
    kb.keyHeld = true;
    kb.heldKey = word;
    kb.nextRepeatAt = pc.clock + TypematicDelayTicks(kb.delayCode);
}

void KeyUp(Pc& pc) {
    pc.keyboard.keyHeld = false;
}

void KeyStroke(Pc& pc, KeyWord word) {
    KeyboardPut(pc, word);
    pc.keyboard.keyHeld = false;
}

void KeyboardBreak(Pc& pc) {
    Keyboard& kb = pc.keyboard;
    kb.head = 0;
    kb.count = 0;
    // Stops the repeat, which would otherwise refill the emptied buffer.
    kb.keyHeld = false;
    kb.breakPending = true;
}

void UpdateTypematic(Pc& pc) {
    Keyboard& kb = pc.keyboard;
    while (kb.keyHeld && kb.nextRepeatAt <= pc.clock) {
        KeyboardPut(pc, kb.heldKey);
        // Counted from the due time, not the clock, so a late call catches up on each missed
        // repeat.
        kb.nextRepeatAt += TypematicPeriodTicks(kb.rateCode);
    }
}
