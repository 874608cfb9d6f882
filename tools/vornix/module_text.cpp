#include "vornix/module_text.h"

#include "music/music_module.h"
#include "platform/narrow.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace {

// The index plus one is the note number in an event, because 0 there means no note: F# is at index
// 6 and is stored as 7.
constexpr std::string_view NoteNames[NoteCount] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                   "F#", "G-", "G#", "A-", "A#", "B-"};
// What a pattern line writes for a channel without a track. IsIdentifier refuses it, so no track
// can have this name.
constexpr std::string_view EmptyTrackName = "-";

// ---------------------------------------------------------------------------------------
// Lines and tokens

struct Token {
    std::string text;
    // Kept beside the text because quoting changes the meaning: a quoted 12 is not taken as a
    // number, and a quoted word cannot start a line.
    bool quoted = false;
};

// A rule broken at `line`: the line is refused (the compile goes on where it can).
struct Failure {
    SourceError error;
};

// Leaves the line by an exception, so the parsing helpers can return plain values without an error
// result. BuildImage uses it too, for faults that show only when the whole text is read.
[[noreturn]] void Fail(int line, const std::string& message) {
    throw Failure{{"", line, 0, message}};
}

// Gives 0 to 15 for a digit in either case and -1 for anything else; callers test for -1 before
// they combine two digits.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Splits a line into tokens: blanks separate, "..." is one token (escapes \" \\ \xNN),
// ';' outside quotes starts a comment.
std::vector<Token> Tokenize(std::string_view line, int lineNumber) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // The carriage return counts as a blank, so lines ending in CR LF read the same as lines
        // ending in LF.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == ';') {
            break;
        } else if (c == '"') {
            Token t;
            // The token is pushed even when nothing stands between the quotes, so an empty title
            // is still a token.
            t.quoted = true;
            ++i;
            for (;;) {
                if (i >= line.size()) {
                    Fail(lineNumber, "a text in quotes is not closed");
                }
                const char d = line[i++];
                if (d == '"') {
                    break;
                }
                if (d != '\\') {
                    t.text += d;
                    continue;
                }
                if (i >= line.size()) {
                    Fail(lineNumber, "a text in quotes ends in a backslash");
                }
                const char e = line[i++];
                if (e == '"' || e == '\\') {
                    t.text += e;
                } else if (e == 'x' && i + 1 < line.size() && HexDigit(line[i]) >= 0 &&
                           HexDigit(line[i + 1]) >= 0) {
                    // `i` stands on the first digit here: \x41 gives 4 * 16 + 1 = 65, the letter
                    // A. Exactly two digits are taken, so a third one after them is ordinary text.
                    t.text += ByteChar(
                        Narrow<std::uint8_t>(HexDigit(line[i]) * 16 + HexDigit(line[i + 1])));
                    i += 2;
                } else {
                    Fail(lineNumber, "unknown escape in quotes (use \\\" \\\\ or \\xNN)");
                }
            }
            tokens.push_back(std::move(t));
        } else {
            Token t;
            // A quote or a semicolon ends a bare word even without a blank before it, so ab"cd"
            // gives two tokens. The character that ended the word is left for the next turn of the
            // outer loop.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != ';' && line[i] != '"') {
                t.text += line[i++];
            }
            tokens.push_back(std::move(t));
        }
    }
    return tokens;
}

// The rules broken so far, at most one a line, by line.
struct LineErrors {
    // Sorted by line, so the errors can be listed from top to bottom although two passes add to
    // them.
    std::map<int, SourceError> byLine;

    bool Has(int line) const { return byLine.count(line) != 0; }
    // emplace leaves an entry that is already there, so the first error of a line stands when the
    // second pass meets the same line again.
    void Add(const SourceError& error) { byLine.emplace(error.line, error); }
};

// Calls `each(lineNumber, tokens)` for every line of a text, in order, numbered from 1. A line
// that breaks a rule goes to `errors`, `refused(lineNumber, tokensRead)` is told (false when
// the tokens themselves are broken), and the next line follows.
template <class Each, class Refused>
void ForEachLine(std::string_view text, LineErrors& errors, Each&& each, Refused&& refused) {
    int line = 0;
    std::size_t start = 0;
    // With <= an empty text still has one line, and a final newline is followed by an empty last
    // line. The loop ends because `start` then becomes text.size() + 1.
    while (start <= text.size()) {
        // Where no newline follows, find gives npos, and min turns that into the end of the text.
        const std::size_t end = std::min(text.find('\n', start), text.size());
        ++line;
        // Still false in the handler below only when Tokenize itself failed, that is when the kind
        // of line cannot be known.
        bool tokensRead = false;
        try {
            const std::vector<Token> tokens = Tokenize(text.substr(start, end - start), line);
            tokensRead = true;
            each(line, tokens);
        } catch (const Failure& f) {
            errors.Add(f.error);
            refused(line, tokensRead);
        }
        start = end + 1;
    }
}

// A name cannot start with a digit, so it is never confused with a number in a row's instrument
// column. Wrap8 comes before the character tests because they need a value that is not negative,
// and char may be signed.
bool IsIdentifier(std::string_view s) {
    if (s.empty() || !(std::isalpha(Wrap8(s[0])) || s[0] == '_')) {
        return false;
    }
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(Wrap8(c)) || c == '_'; });
}

// At most six digits are taken, so the sum fits a long without an overflow test. Leading zeros are
// fine, 07 being 7, but a sign is not. An empty result also serves callers as the answer to
// whether a token is a number at all.
std::optional<long> ParseDecimal(std::string_view s) {
    if (s.empty() || s.size() > 6) {
        return std::nullopt;
    }
    long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        v = v * 10 + (c - '0');
    }
    return v;
}

// Both limits belong to the range. `what` is the start of the message, so it is written as the
// subject of a sentence.
long Decimal(const Token& t, long low, long high, int line, const char* what) {
    const std::optional<long> v = t.quoted ? std::nullopt : ParseDecimal(t.text);
    if (!v || *v < low || *v > high) {
        Fail(line, std::string(what) + " must be a number from " + std::to_string(low) + " to " +
                       std::to_string(high) + ", not '" + t.text + "'");
    }
    return *v;
}

// A single digit is the low one: F gives 15, while 3F gives 3 * 16 + 15 = 63. A 0x in front is
// refused, as x is no hex digit.
std::uint8_t HexByte(const Token& t, int line) {
    const std::string& s = t.text;
    if (t.quoted || s.empty() || s.size() > 2 || HexDigit(s[0]) < 0 ||
        (s.size() == 2 && HexDigit(s[1]) < 0)) {
        Fail(line, "a register value is one or two hex digits (00-FF), not '" + s + "'");
    }
    return Narrow<std::uint8_t>(s.size() == 1 ? HexDigit(s[0])
                                              : HexDigit(s[0]) * 16 + HexDigit(s[1]));
}

// ---------------------------------------------------------------------------------------
// Compiling

struct InstrumentDef {
    // Set by the first pass together with the names; the second pass fills in the registers and
    // the flags below.
    bool defined = false;
    std::string ident;
    std::string name;
    std::array<std::uint8_t, InstrumentRegisterCount> regs{};
    // Which register lines were given. All three are required before the instrument ends, so no
    // register is left at zero unnoticed.
    bool hasMod = false, hasCar = false, hasConn = false;
    int line = 0;
};

// An event with its row number. Rows that are not listed are empty; PackTrack works them out from
// the gaps between the numbers.
struct RowDef {
    int row = 0;
    TrackEvent event;
};

// The rows are in strictly rising order: ParseRow refuses any other, and PackTrack relies on it.
struct TrackDef {
    std::vector<RowDef> rows;
    int line = 0;
};

// Holds track names and not numbers, because a pattern may name a track that the text defines
// further down. BuildImage looks them up.
struct PatternDef {
    bool defined = false;
    std::array<std::string, ModuleChannels> tracks;
    int line = 0;
};

// What the text says, before any byte is laid out. The second pass keeps a pointer to the open
// instrument or track from line to line, which works because array elements and map nodes stay in
// place when more tracks are added.
struct ModuleDef {
    std::string title;
    std::vector<std::uint8_t> reserved;
    std::array<InstrumentDef, ModuleInstruments + 1> instruments; // 1-26
    std::map<std::string, int> instrumentByIdent;
    std::vector<std::uint8_t> order;
    // The line of the first `order` keyword, where BuildImage reports a position that plays an
    // undefined pattern.
    int orderLine = 0;
    // Unset means that the number of order entries is the length. An explicit 0 is something else:
    // BuildImage accepts it, but refuses an empty list without it.
    std::optional<int> length;
    int lengthLine = 0;
    std::map<int, PatternDef> patterns;
    std::map<std::string, TrackDef> tracks;
};

// Fills in only the note and octave. C-4 gives note 1 in octave 4, and f#2 gives note 7 in octave
// 2, since the letter may be small. E#4 fails because no name in the table matches it.
TrackEvent ParseNote(const Token& t, int line) {
    TrackEvent e;
    const std::string& s = t.text;
    if (s == "---") {
        return e;
    }
    if (!t.quoted && s.size() == 3 && s[2] >= '0' && s[2] <= '7') {
        const std::string name{ByteChar(Narrow<std::uint8_t>(std::toupper(Wrap8(s[0])))), s[1]};
        for (int n = 0; n < NoteCount; ++n) {
            if (NoteNames[n] == name) {
                e.note = Narrow<std::uint8_t>(n + 1);
                e.octave = Narrow<std::uint8_t>(s[2] - '0');
                return e;
            }
        }
    }
    Fail(line, "a note is written like C-4 or F#2 (octave 0-7), or --- for none; not '" + s + "'");
}

// An effect word that takes one plain number: the effect code it is stored as, and the lowest and
// highest value Decimal lets through.
struct EffectWord {
    std::string_view name;
    std::uint8_t effect;
    long low, high;
};
// `speed` shares its effect code with `tempo`, and only the value tells them apart. Its range
// therefore ends at FirstTempo - 1, and 0 is left to `tempo`.
constexpr EffectWord PlainEffects[] = {{"arp", EffectArpeggio, 0, EffectParamMax},
                                       {"up", EffectSlideUp, 0, EffectParamMax},
                                       {"down", EffectSlideDown, 0, EffectParamMax},
                                       {"levels", EffectOperatorLevels, 0, EffectParamMax},
                                       {"vol", EffectSetVolume, 0, MaxVolume},
                                       {"jump", EffectPositionJump, 0, EffectParamMax},
                                       {"break", EffectPatternBreak, 0, TrackRows - 1},
                                       {"speed", EffectSpeedTempo, 1, FirstTempo - 1},
                                       {"porta", EffectTonePortamento, 0, EffectParamMax}};

// Reads the effect from token `at` to the end of the line; a row that stops earlier keeps the
// event's own values. As the effect is the fourth token, a row with an effect but no instrument
// has to write - in the third place.
void ParseEffect(const std::vector<Token>& tok, std::size_t at, TrackEvent& e, int line) {
    if (at >= tok.size()) {
        return;
    }
    const std::string& word = tok[at].text;
    const std::size_t args = tok.size() - at - 1;
    // The count must match exactly. This refuses stray tokens at the end of a row and makes sure
    // that the values read after it exist.
    auto need = [&](std::size_t n) {
        if (args != n) {
            Fail(line, "effect '" + word + "' takes " + std::to_string(n) +
                           (n == 1 ? " value" : " values"));
        }
    };
    for (const EffectWord& w : PlainEffects) {
        if (word == w.name) {
            need(1);
            e.effect = w.effect;
            e.param = Narrow<std::uint8_t>(
                Decimal(tok[at + 1], w.low, w.high, line, "the effect's value"));
            return;
        }
    }
    if (word == "tempo") {
        need(1);
        const long v = Decimal(tok[at + 1], 0, EffectParamMax, line, "the tempo");
        // Values from 1 to FirstTempo - 1 would be stored as a speed, so they are refused with a
        // hint instead of changing their meaning.
        if (v != 0 && v < FirstTempo) {
            Fail(line, "tempo is 0 (the standard 18.2 ticks a second) or 32-127 ticks a second;"
                       " for ticks per row use speed");
        }
        e.effect = EffectSpeedTempo;
        e.param = Narrow<std::uint8_t>(v);
        return;
    }
    if (word == "tremolo" || word == "vibrato") {
        need(1);
        const std::string& v = tok[at + 1].text;
        const long u = v == "on"    ? 1
                       : v == "off" ? 0
                                    : Decimal(tok[at + 1], 0, 9, line, word.c_str());
        e.effect = EffectExtended;
        e.param = ExtendedParam(word == "tremolo" ? ExtendedTremoloDepth : ExtendedVibratoDepth,
                                Narrow<int>(u));
        return;
    }
    if (word == "volslide" || word == "volstep") {
        need(1);
        const std::string& v = tok[at + 1].text;
        // The sign is required because it chooses the command: +3 is the upward one with 3 units,
        // -2 the downward one with 2. A bare 3 and +12 are both refused.
        if (v.size() != 2 || (v[0] != '+' && v[0] != '-') || v[1] < '0' || v[1] > '9') {
            Fail(line, word + " takes a signed digit, like +3 or -2");
        }
        const bool down = v[0] == '-';
        const ExtendedCommand command =
            word == "volslide" ? (down ? ExtendedVolumeSlideDown : ExtendedVolumeSlideUp)
                               : (down ? ExtendedVolumeStepDown : ExtendedVolumeStepUp);
        e.effect = EffectExtended;
        e.param = ExtendedParam(command, v[1] - '0');
        return;
    }
    // The raw form takes numbers for both effect and parameter, for values the words have no way
    // to write. EffectText falls back on it, for example for a volume above MaxVolume.
    if (word == "fx") {
        need(2);
        e.effect =
            Narrow<std::uint8_t>(Decimal(tok[at + 1], 0, EffectCount - 1, line, "the effect"));
        e.param =
            Narrow<std::uint8_t>(Decimal(tok[at + 2], 0, EffectParamMax, line, "the parameter"));
        return;
    }
    Fail(line, "unknown effect '" + word + "'");
}

// Reads row, note, instrument and effect. The row joins the track only at the very end, so a line
// that fails leaves the track as it was, and the next row is compared with the last good one.
void ParseRow(ModuleDef& def, const std::vector<Token>& tok, TrackDef& track, int line) {
    RowDef r;
    r.row = Narrow<int>(Decimal(tok[0], 0, TrackRows - 1, line, "a row"));
    // An equal number is refused as well: PackTrack would write both events one after the other
    // and push everything behind them down a row.
    if (!track.rows.empty() && r.row <= track.rows.back().row) {
        Fail(line, "row " + std::to_string(r.row) + " comes after row " +
                       std::to_string(track.rows.back().row) + "; rows go up");
    }
    if (tok.size() < 2) {
        Fail(line, "a row needs a note (or ---)");
    }
    r.event = ParseNote(tok[1], line);
    if (tok.size() >= 3 && tok[2].text != "-") {
        const Token& inst = tok[2];
        // A token that reads as a number cannot be a name, so 27 is reported as out of range and
        // not as an unknown instrument.
        if (!inst.quoted && ParseDecimal(inst.text)) {
            r.event.instrument =
                Narrow<std::uint8_t>(Decimal(inst, 1, ModuleInstruments, line, "an instrument"));
        } else {
            const auto it = def.instrumentByIdent.find(inst.text);
            if (it == def.instrumentByIdent.end()) {
                Fail(line, "no instrument is called '" + inst.text + "'");
            }
            r.event.instrument = Narrow<std::uint8_t>(it->second);
        }
    }
    ParseEffect(tok, 3, r.event, line);
    track.rows.push_back(r);
}

// First pass: instrument names, so that tracks may come before or after the instruments.
void CollectInstruments(std::string_view text, ModuleDef& def, LineErrors& errors) {
    ForEachLine(
        text, errors,
        [&def](int line, const std::vector<Token>& tok) {
            // Other keywords are left to the second pass. That pass does not repeat the checks
            // made here, so a rule for the instrument line belongs in this block.
            if (!tok.empty() && tok[0].text == "instrument" && !tok[0].quoted) {
                if (tok.size() < 3 || tok.size() > 4 || (tok.size() == 4 && !tok[3].quoted)) {
                    Fail(line, "write an instrument as: instrument NUMBER NAME \"title\"");
                }
                const int n = Narrow<int>(
                    Decimal(tok[1], 1, ModuleInstruments, line, "an instrument number"));
                InstrumentDef& inst = def.instruments[n];
                if (inst.defined) {
                    Fail(line, "instrument " + std::to_string(n) + " is already defined on line " +
                                   std::to_string(inst.line));
                }
                if (!IsIdentifier(tok[2].text) || tok[2].quoted) {
                    Fail(line, "an instrument's name is a word of letters, digits and _ (not '" +
                                   tok[2].text + "')");
                }
                if (def.instrumentByIdent.count(tok[2].text) != 0) {
                    Fail(line, "two instruments are called '" + tok[2].text + "'");
                }
                inst.defined = true;
                inst.line = line;
                inst.ident = tok[2].text;
                if (tok.size() == 4) {
                    if (tok[3].text.size() > InstrumentNameSize) {
                        Fail(line, "an instrument's title has at most 23 bytes");
                    }
                    inst.name = tok[3].text;
                }
                // The image has no place for this name, only for the title. A row that uses the
                // name gets the number `n` instead.
                def.instrumentByIdent[inst.ident] = n;
            }
        },
        [](int, bool) {});
}

// A line of the top level, from its keyword; true when it opens an instrument (`inst` set,
// `track` null) or a track (`track` set).
bool ParseKeywordLine(ModuleDef& def, const std::vector<Token>& tok, int line, InstrumentDef*& inst,
                      TrackDef*& track) {
    const std::string& key = tok[0].text;
    // Cleared for every keyword, so that after a true result a null `track` tells the caller that
    // an instrument was opened.
    track = nullptr;
    if (key == "title") {
        if (tok.size() != 2 || !tok[1].quoted) {
            Fail(line, "write the title as: title \"text\"");
        }
        if (tok[1].text.size() > ModuleHeaderSize) {
            Fail(line, "the title has at most 48 bytes");
        }
        def.title = tok[1].text;
    } else if (key == "reserved") {
        if (tok.size() > 1 + ReservedSize) {
            Fail(line, "reserved takes at most 10 bytes");
        }
        // A second `reserved` line replaces the first, unlike `order`, whose lines add up.
        def.reserved.clear();
        for (std::size_t i = 1; i < tok.size(); ++i) {
            def.reserved.push_back(HexByte(tok[i], line));
        }
    } else if (key == "instrument") {
        // The first pass has checked this line, and ParseModuleText does not hand on a line it
        // refused. The number is therefore present and in range, and the empty label never reaches
        // a message.
        inst = &def.instruments[Decimal(tok[1], 1, ModuleInstruments, line, "")];
        return true;
    } else if (key == "order") {
        if (def.orderLine == 0) {
            def.orderLine = line;
        }
        // Several order lines form one list: 16 numbers on one line and 4 on the next make 20
        // positions. The limit below is held against the total, not against one line.
        for (std::size_t i = 1; i < tok.size(); ++i) {
            def.order.push_back(
                Narrow<std::uint8_t>(Decimal(tok[i], 0, 255, line, "a pattern number")));
        }
        if (def.order.size() > ModuleOrderSize) {
            Fail(line, "the order list has at most 128 positions");
        }
    } else if (key == "length") {
        if (tok.size() != 2) {
            Fail(line, "length takes one number");
        }
        // The length may be smaller than the list. Whether it is too large can be told only when
        // all order lines are read, so BuildImage tests that.
        def.length = Narrow<int>(Decimal(tok[1], 0, ModuleOrderSize, line, "the length"));
        def.lengthLine = line;
    } else if (key == "pattern") {
        if (tok.size() != 2 + ModuleChannels) {
            Fail(line, "a pattern is: pattern NUMBER and nine track names (- for none)");
        }
        const int n = Narrow<int>(Decimal(tok[1], 0, 255, line, "a pattern number"));
        // The lookup creates the entry when the number is new, so its presence proves nothing;
        // `defined` tells a second definition from the first.
        PatternDef& p = def.patterns[n];
        if (p.defined) {
            Fail(line, "pattern " + std::to_string(n) + " is already defined on line " +
                           std::to_string(p.line));
        }
        p.defined = true;
        p.line = line;
        // Only the form of the name is checked here. Whether such a track exists stays open until
        // the whole text is read.
        for (int j = 0; j < ModuleChannels; ++j) {
            const std::string& name = tok[2 + j].text;
            if (name != EmptyTrackName && !IsIdentifier(name)) {
                Fail(line, "'" + name + "' is not a track name");
            }
            p.tracks[j] = name;
        }
    } else if (key == "track") {
        if (tok.size() != 2 || !IsIdentifier(tok[1].text)) {
            Fail(line, "write a track as: track NAME, then its rows");
        }
        if (def.tracks.count(tok[1].text) != 0) {
            Fail(line, "track '" + tok[1].text + "' is already defined on line " +
                           std::to_string(def.tracks[tok[1].text].line));
        }
        track = &def.tracks[tok[1].text];
        track->line = line;
        return true;
    } else {
        Fail(line, "unknown keyword '" + key + "'");
    }
    return false;
}

// What is open decides how a line is read: a number is a row only in Track, and mod, car and conn
// belong to Instrument. Skip stands for a block that a broken line has spoiled.
enum class Block { None, Instrument, Track, Skip };

// One line of the second pass, in the block the lines before it opened.
void ParseLine(ModuleDef& def, const std::vector<Token>& tok, int line, Block& block,
               InstrumentDef*& inst, TrackDef*& track) {
    const std::string& key = tok[0].text;
    if (tok[0].quoted) {
        Fail(line, "a line starts with a keyword or a row number, not with a quoted text");
    }
    // Outside a track a number is not caught here and ends in ParseKeywordLine, which refuses it
    // as an unknown keyword.
    if (block == Block::Track && ParseDecimal(key)) {
        ParseRow(def, tok, *track, line);
        return;
    }
    if (block == Block::Instrument && (key == "mod" || key == "car")) {
        if (tok.size() != 6) {
            Fail(line, key + " takes five values: 20h 40h 60h 80h E0h");
        }
        // One branch serves both operators: the keyword picks the flag and the place in the
        // register record, and the values go there in the order they are written.
        bool& has = key == "mod" ? inst->hasMod : inst->hasCar;
        if (has) {
            Fail(line, key + " is given twice");
        }
        has = true;
        const int base = key == "mod" ? InstrumentModulator : InstrumentCarrier;
        for (int i = 0; i < InstrumentOperatorBytes; ++i) {
            inst->regs[base + i] = HexByte(tok[1 + i], line);
        }
        return;
    }
    if (block == Block::Instrument && key == "conn") {
        if (tok.size() != 2 || inst->hasConn) {
            Fail(line, "conn takes one value (C0h: feedback and connection), once");
        }
        inst->hasConn = true;
        inst->regs[InstrumentConnection] = HexByte(tok[1], line);
        return;
    }
    // Whatever else comes next closes the instrument, so this is where a missing register line
    // shows. The last instrument of a text has no such line after it and is tested in
    // ParseModuleText.
    if (block == Block::Instrument && (!inst->hasMod || !inst->hasCar || !inst->hasConn)) {
        Fail(line, "instrument '" + inst->ident + "' needs its mod, car and conn lines first");
    }
    // Closed before the keyword is read: after a title or pattern line nothing is open, and a row
    // found there does not go to the track above.
    block = Block::None;
    if (ParseKeywordLine(def, tok, line, inst, track)) {
        block = track != nullptr ? Block::Track : Block::Instrument;
    }
}

// Both passes, every rule broken going to `errors`. A broken row leaves its track open; after
// any other broken line the rows and register lines up to the next keyword are passed over,
// so that one mistake is told once.
void ParseModuleText(std::string_view text, ModuleDef& def, LineErrors& errors) {
    // This must come first: the second pass looks up instruments by name and asks `errors` which
    // instrument lines were refused.
    CollectInstruments(text, def, errors);
    Block block = Block::None;
    InstrumentDef* inst = nullptr;
    TrackDef* track = nullptr;
    // Declared outside the loop, so that after it the number of the last line is still known for
    // the final check.
    int line = 0;
    bool inRow = false; // the line is a row of the open track
    ForEachLine(
        text, errors,
        [&](int lineNumber, const std::vector<Token>& tok) {
            line = lineNumber;
            inRow = false;
            if (tok.empty()) {
                return;
            }
            const std::string& key = tok[0].text;
            const bool isNumber = !tok[0].quoted && ParseDecimal(key).has_value();
            const bool blockLine = isNumber || key == "mod" || key == "car" || key == "conn";
            if (block == Block::Skip && blockLine) {
                return;
            }
            // This has to stand before ParseLine, which would read the tokens of an instrument
            // line unchecked. With Skip, the register lines under the refused instrument are
            // passed over as well.
            if (errors.Has(line)) { // refused by the first pass
                block = Block::Skip;
                return;
            }
            // A keyword line ends the skipping. Going back to None and not to the old block means
            // that an instrument given up halfway is not reported again as incomplete.
            if (block == Block::Skip) {
                block = Block::None;
            }
            // Noted before ParseLine can throw, because the handler below needs it: when a row
            // fails, the track stays open and the rows after it are still checked.
            inRow = block == Block::Track && isNumber;
            ParseLine(def, tok, line, block, inst, track);
        },
        [&](int lineNumber, bool tokensRead) {
            line = lineNumber;
            // A line whose tokens are broken counts as a row when it comes inside a track.
            if (!(tokensRead ? inRow : block == Block::Track)) {
                block = Block::Skip;
            }
        });
    // `inst` is set whenever the block is Instrument. If the last line already has an error, Add
    // keeps that one.
    if (block == Block::Instrument && (!inst->hasMod || !inst->hasCar || !inst->hasConn)) {
        errors.Add(
            {"", line, 0, "instrument '" + inst->ident + "' needs its mod, car and conn lines"});
    }
}

// An event takes three bytes, the parameter and then the event word with its low byte first; a
// stretch of empty rows takes one, RunByte plus their number. Events on rows 0 and 4 give three
// bytes, RunByte + 3, three bytes and RunByte + (TrackRows - 5). A track without rows is the
// single byte RunByte + TrackRows.
std::vector<std::uint8_t> PackTrack(const TrackDef& track) {
    std::vector<std::uint8_t> bytes;
    int next = 0; // the first row not yet packed
    // Writes nothing when no row lies between, so events on neighbouring rows follow each other
    // directly.
    auto emptyRows = [&](int upTo) {
        if (upTo > next) {
            bytes.push_back(Narrow<std::uint8_t>(RunByte + (upTo - next)));
        }
    };
    for (const RowDef& r : track.rows) {
        emptyRows(r.row);
        const std::uint16_t w = EncodeEventWord(r.event);
        // The parameter leads because DecodeTracks tells the two forms apart by the first byte
        // alone: from RunByte upwards it is a run, below it an event.
        bytes.push_back(r.event.param);
        bytes.push_back(LowByte(w));
        bytes.push_back(HighByte(w));
        next = r.row + 1;
    }
    // The empty rows after the last event are written too, so the runs and events of a packed
    // track add up to exactly TrackRows rows.
    emptyRows(TrackRows);
    return bytes;
}

// Any strict order serves to find identical tracks; this one is spelled out because GCC 12
// at -O3 takes std::vector's own comparison for a read of unbounded size
// (-Wstringop-overread, a false positive).
struct PackedTrackOrder {
    // Shorter tracks come first, and those of one size are compared byte by byte. The map takes
    // two tracks as identical when neither comes before the other, so equal ones must give false
    // both ways round.
    bool operator()(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) const {
        if (a.size() != b.size()) {
            return a.size() < b.size();
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) {
                return a[i] < b[i];
            }
        }
        return false;
    }
};

// Stores the low byte first, over two bytes that `out` must already have; it does not make the
// vector longer.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out[at] = LowByte(v);
    out[at + 1] = HighByte(v);
}

std::vector<std::uint8_t> BuildImage(const ModuleDef& def) {
    if (def.patterns.empty()) {
        Fail(1, "the module has no pattern");
    }
    // The map is sorted, so its last key is the highest number. The table gets a record for each
    // number from 0 up to it: with patterns 0 and 5 defined there are six.
    const int highest = def.patterns.rbegin()->first;
    const int length = def.length.value_or(Narrow<int>(def.order.size()));
    if (length > Narrow<int>(def.order.size())) {
        Fail(def.lengthLine, "the length is " + std::to_string(length) +
                                 " but the order list has only " +
                                 std::to_string(def.order.size()) + " positions");
    }
    // A module without positions must be asked for with `length 0`, so that a forgotten order list
    // is not taken for one.
    if (length == 0 && !def.length) {
        Fail(1, "the order list is empty");
    }
    // Patterns missing below the highest one are nine empty tracks.
    for (int p = 0; p < std::max(length, 1); ++p) {
        // Only the positions within the length are held to this, and position 0 in any case;
        // entries beyond it may name higher patterns. With an empty list position 0 counts as
        // pattern 0, the zero byte the image will hold there.
        const int n = p < Narrow<int>(def.order.size()) ? def.order[p] : 0;
        if (n > highest) {
            Fail(def.orderLine, "position " + std::to_string(p) + " plays pattern " +
                                    std::to_string(n) + ", which is not defined");
        }
    }

    // Tracks: numbered in order of first use, identical ones shared.
    std::map<std::vector<std::uint8_t>, std::uint16_t, PackedTrackOrder> numberOf;
    // Points at the keys inside the map, which stay in place as it grows. The index of a track
    // here equals its number in `numberOf`, so walking the list writes the tracks in number order.
    std::vector<const std::vector<std::uint8_t>*> stored;
    std::vector<std::array<std::uint16_t, ModuleChannels>> table(highest + 1u);
    const TrackDef emptyTrack;
    for (int n = 0; n <= highest; ++n) {
        const auto it = def.patterns.find(n);
        for (int j = 0; j < ModuleChannels; ++j) {
            // A channel without a track still needs a number in the table, so - leads to the empty
            // track, which is packed, numbered and shared like the others. Another name can only
            // come from a defined pattern, so `it` is valid where its line is reported.
            const std::string name =
                it == def.patterns.end() ? std::string(EmptyTrackName) : it->second.tracks[j];
            const TrackDef* track = &emptyTrack;
            if (name != EmptyTrackName) {
                const auto t = def.tracks.find(name);
                if (t == def.tracks.end()) {
                    Fail(it->second.line, "no track is called '" + name + "'");
                }
                track = &t->second;
            }
            // The number offered is the count so far. If the same bytes are already in the map,
            // nothing is added and the earlier number comes back: the different tracks a, b and c,
            // named as a, b, a, c, get 0, 1, 0, 2.
            const auto [entry, added] =
                numberOf.emplace(PackTrack(*track), Narrow<std::uint16_t>(numberOf.size()));
            if (added) {
                stored.push_back(&entry->first);
            }
            table[n][j] = entry->second;
        }
    }
    // Counted after sharing: tracks that pack to the same bytes count once, and a track that no
    // pattern names does not count.
    if (stored.size() > TrackTableSize) {
        Fail(1, "the module has more than 576 different tracks");
    }

    // Makes the whole part before the tracks at once and filled with zeros, so short titles,
    // undefined instruments and unused order positions need no padding of their own. The 2 at the
    // end is room for the number of tracks.
    std::vector<std::uint8_t> out(PatternTableOffset + PatternRecordSize * (highest + 1u) + 2, 0);
    std::copy(def.title.begin(), def.title.end(), out.begin() + ModuleHeaderOffset);
    for (int k = 1; k <= ModuleInstruments; ++k) {
        const InstrumentDef& inst = def.instruments[k];
        const std::size_t at = InstrumentOffset + InstrumentRecordSize * (k - 1u);
        std::copy(inst.name.begin(), inst.name.end(), out.begin() + Narrow<std::ptrdiff_t>(at));
        std::copy(inst.regs.begin(), inst.regs.end(),
                  out.begin() + Narrow<std::ptrdiff_t>(at + InstrumentNameSize));
    }
    out[SongLengthOffset] = Narrow<std::uint8_t>(length);
    out[HighestPatternOffset] = Narrow<std::uint8_t>(highest);
    // Positions past the length are stored as well, where OrderText finds them again.
    std::copy(def.order.begin(), def.order.end(), out.begin() + OrderListOffset);
    std::copy(def.reserved.begin(), def.reserved.end(), out.begin() + ReservedOffset);
    for (int n = 0; n <= highest; ++n) {
        for (int j = 0; j < ModuleChannels; ++j) {
            Put16(out, PatternTableOffset + PatternRecordSize * n + 2u * j, table[n][j]);
        }
    }
    // The last two bytes are the place of the count only until the first track is appended, so
    // this must stay before the loop.
    Put16(out, out.size() - 2, Narrow<std::uint16_t>(stored.size()));
    for (std::size_t t = 0; t < stored.size(); ++t) {
        out.push_back(LowByte(t));
        out.push_back(HighByte(t));
        out.insert(out.end(), stored[t]->begin(), stored[t]->end());
    }
    if (out.size() >= ModuleSizeLimit) {
        Fail(1, "the packed module has " + std::to_string(out.size()) +
                    " bytes; it must stay below 64 KiB");
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// Decompiling

std::string Quote(const std::string& bytes) {
    // Writes what Tokenize reads back as the same bytes: quotes and backslashes get a backslash,
    // printable ASCII stays, and the rest becomes \xNN, so byte 7 is \x07 and byte 130 is \x82.
    // The text stays plain ASCII whatever the title holds.
    std::string s = "\"";
    for (char c : bytes) {
        const std::uint8_t u = Wrap8(c);
        if (c == '"' || c == '\\') {
            s += '\\';
            s += c;
        } else if (u >= 32 && u < 127) {
            s += c;
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            s += hex;
        }
    }
    return s + "\"";
}

// The bytes up to the last non-zero one.
std::string TrimmedBytes(const std::uint8_t* p, std::size_t n) {
    // Zeros at the end can go because BuildImage fills up with zeros again. A zero between other
    // bytes stays and is quoted as \x00.
    while (n > 0 && p[n - 1] == 0) {
        --n;
    }
    return std::string(reinterpret_cast<const char*>(p), n);
}

// Writes two digits in every case, 5 as 05, a form that HexByte reads back.
std::string Hex(std::uint8_t v) {
    char s[3];
    std::snprintf(s, sizeof s, "%02X", v);
    return s;
}

// Makes a name that IsIdentifier accepts out of a title. "Bass Drum 1!" becomes bass_drum_1: other
// characters in a row give one _, and none is left at either end. A title that starts with a digit
// gets the instrument number in front, so "909 Kick" as instrument 3 is i3_909_kick, and an empty
// title gives just i3.
std::string IdentFor(const std::string& name, int number, const std::set<std::string>& taken) {
    std::string id;
    for (char c : name) {
        if (std::isalnum(Wrap8(c))) {
            id += ByteChar(Narrow<std::uint8_t>(std::tolower(Wrap8(c))));
        } else if (!id.empty() && id.back() != '_') {
            id += '_';
        }
    }
    while (!id.empty() && id.back() == '_') {
        id.pop_back();
    }
    if (id.empty() || std::isdigit(Wrap8(id[0]))) {
        id = "i" + std::to_string(number) + (id.empty() ? "" : "_" + id);
    }
    std::string unique = id;
    // The second bass becomes bass_2 and the third bass_3. Each candidate is looked up again,
    // since a title may itself have given bass_2.
    for (int k = 2; taken.count(unique) != 0; ++k) {
        unique = id + "_" + std::to_string(k);
    }
    return unique;
}

// The way back from ParseEffect. A value outside the range its word accepts is written in the raw
// fx form, since the word would be refused on compiling.
std::string EffectText(const TrackEvent& e) {
    const int p = e.param;
    const std::string v = std::to_string(p);
    const std::string fx = "fx " + std::to_string(e.effect) + " " + v;
    switch (e.effect) {
    case EffectArpeggio:
        // An arpeggio with parameter 0 is written as no effect at all, which keeps rows that hold
        // only a note short.
        return p == 0 ? "" : "arp " + v;
    case EffectSlideUp:
        return "up " + v;
    case EffectSlideDown:
        return "down " + v;
    case EffectOperatorLevels:
        return "levels " + v;
    case EffectSetVolume:
        return p <= MaxVolume ? "vol " + v : fx;
    case EffectPositionJump:
        return "jump " + v;
    case EffectPatternBreak:
        return p < TrackRows ? "break " + v : fx;
    case EffectSpeedTempo:
        // The same split as in ParseEffect, read backwards: 1 to FirstTempo - 1 is a speed, while
        // 0 and the values from FirstTempo on are a tempo.
        return p >= 1 && p < FirstTempo ? "speed " + v : "tempo " + v;
    case EffectTonePortamento:
        return "porta " + v;
    case EffectExtended: {
        const int u = ExtendedUnitsOf(p);
        const std::string onOff = u == 0 ? "off" : u == 1 ? "on" : std::to_string(u);
        switch (ExtendedCommandOf(p)) {
        case ExtendedTremoloDepth:
            return "tremolo " + onOff;
        case ExtendedVibratoDepth:
            return "vibrato " + onOff;
        case ExtendedVolumeSlideUp:
            return "volslide +" + std::to_string(u);
        case ExtendedVolumeSlideDown:
            return "volslide -" + std::to_string(u);
        case ExtendedVolumeStepUp:
            return "volstep +" + std::to_string(u);
        case ExtendedVolumeStepDown:
            return "volstep -" + std::to_string(u);
        default:
            return fx;
        }
    }
    default:
        return fx;
    }
}

// The tracks of the track list by number, as rows, and the instruments their events use.
std::map<std::uint16_t, std::vector<RowDef>> DecodeTracks(const MusicModule& m,
                                                          std::set<int>& usedInstruments) {
    // Gathered by number before anything is decoded: when two records carry the same number, the
    // later one counts.
    std::map<std::uint16_t, TrackRecord> records;
    WalkTrackList(m, [&](const TrackRecord& r) { records[r.number] = r; });
    std::map<std::uint16_t, std::vector<RowDef>> rowsOf;
    for (const auto& [number, r] : records) {
        std::vector<RowDef>& rows = rowsOf[number];
        std::size_t at = r.start;
        int row = 0;
        while (at < r.end) {
            const std::uint8_t b = m.bytes[at];
            // A run only moves the row on: RunByte + 3 passes over three rows. Any lower byte is
            // the parameter of an event, with the event word in the two bytes after it.
            if (b >= RunByte) {
                row += b - RunByte;
                at += 1;
                continue;
            }
            const TrackEvent e = DecodeEvent(b, ModuleWord(m, at + 1));
            rows.push_back(RowDef{row, e});
            // Collected from the tracks that no pattern names as well, so a blank instrument used
            // only there is still listed.
            if (e.instrument != 0) {
                usedInstruments.insert(e.instrument);
            }
            row += 1;
            at += EventBytes;
        }
    }
    return rowsOf;
}

// The order list, 16 positions a line, and the length where the list does not give it.
std::string OrderText(const MusicModule& m) {
    std::string out;
    const int length = SongLength(m);
    // Entries past the length that are not 0 must be written, or they would be lost; zeros after
    // them are dropped because compiling fills them in. With length 3 and a 7 at position 5, six
    // entries are listed and `length 3` follows.
    int entries = length;
    for (int p = 0; p < ModuleOrderSize; ++p) {
        if (OrderEntry(m, p) != 0) {
            entries = std::max(entries, p + 1);
        }
    }
    out += "\norder";
    for (int p = 0; p < entries; ++p) {
        out += (p != 0 && p % 16 == 0 ? "\norder " : " ") + std::to_string(OrderEntry(m, p));
    }
    out += "\n";
    // Compiling takes the number of entries as the length, so the line is needed where the two
    // differ. For 0 it is needed too, because an empty list alone is refused.
    if (entries != length || length == 0) {
        out += "length " + std::to_string(length) + "\n";
    }
    return out;
}

// The pattern table, then each track it names, once, in the order first named.
std::string PatternsAndTracksText(const MusicModule& m,
                                  const std::map<std::uint16_t, std::vector<RowDef>>& rowsOf,
                                  const std::array<std::string, ModuleInstruments + 1>& ident,
                                  std::size_t identWidth) {
    std::string out;
    auto trackName = [&](std::uint16_t t) -> std::string {
        const auto it = rowsOf.find(t);
        // A track without events and a number that is not in the track list both become -, which
        // compiles to the empty track.
        if (it == rowsOf.end() || it->second.empty()) {
            return std::string(EmptyTrackName);
        }
        return std::string("t") + std::to_string(t);
    };
    out += "\n";
    std::vector<std::uint16_t> named;
    for (int n = 0; n <= HighestPattern(m); ++n) {
        out += "pattern " + std::to_string(n);
        for (int j = 0; j < ModuleChannels; ++j) {
            const std::uint16_t t = PatternTrack(m, n, j);
            const std::string name = trackName(t);
            out += ' ' + name;
            if (name != EmptyTrackName && std::find(named.begin(), named.end(), t) == named.end()) {
                named.push_back(t);
            }
        }
        out += "\n";
    }

    for (std::uint16_t t : named) {
        out += "\ntrack " + trackName(t) + "\n";
        for (const RowDef& r : rowsOf.at(t)) {
            // ParseRow would refuse such a row. The rows only rise, so none after it can fit
            // either.
            if (r.row >= TrackRows) {
                break;
            }
            std::string line = r.row < 10 ? "  0" : "  ";
            line += std::to_string(r.row) + " ";
            // A note number past the table has no name, so it is written as --- just like no note.
            line += r.event.note == 0 || r.event.note > NoteCount
                        ? std::string("---")
                        : std::string(NoteNames[r.event.note - 1]) +
                              ByteChar(Narrow<std::uint8_t>('0' + r.event.octave));
            const std::string inst = r.event.instrument == 0 ? "-" : ident[r.event.instrument];
            const std::string effect = EffectText(r.event);
            line += " " + inst;
            if (!effect.empty()) {
                // Lines up the effects one blank after the widest name. `identWidth` starts at 1
                // for the - and is raised for each name, so the subtraction cannot go below zero.
                line += std::string(identWidth - inst.size() + 1, ' ') + effect;
            }
            out += line + "\n";
        }
    }
    return out;
}

// Expects a module that CheckModule has accepted. The tracks are decoded before the instruments
// are written, although their text comes last, because their events decide which blank instruments
// must be listed and the width of the names sets the column of the effects.
std::string DecompileText(const MusicModule& m) {
    std::string out = "; VORNIX music module\n";
    const std::string title = TrimmedBytes(m.bytes + ModuleHeaderOffset, ModuleHeaderSize);
    if (!title.empty()) {
        out += "title " + Quote(title) + "\n";
    }
    const std::string reserved = TrimmedBytes(m.bytes + ReservedOffset, ReservedSize);
    if (!reserved.empty()) {
        out += "reserved";
        for (char c : reserved) {
            out += " " + Hex(Wrap8(c));
        }
        out += "\n";
    }

    std::set<int> usedInstruments;
    const std::map<std::uint16_t, std::vector<RowDef>> rowsOf = DecodeTracks(m, usedInstruments);

    std::array<std::string, ModuleInstruments + 1> ident;
    std::set<std::string> taken;
    std::size_t identWidth = 1;
    for (int k = 1; k <= ModuleInstruments; ++k) {
        const std::uint8_t* rec = m.bytes + InstrumentOffset + InstrumentRecordSize * (k - 1u);
        // Blank means that title and registers are all zero. Such an instrument can be left out,
        // as compiling gives the same zeros, unless an event uses it: the rows refer to it by name
        // and need its line.
        const bool blank =
            std::all_of(rec, rec + InstrumentRecordSize, [](std::uint8_t b) { return b == 0; });
        if (blank && usedInstruments.count(k) == 0) {
            continue;
        }
        const std::string name = TrimmedBytes(rec, InstrumentNameSize);
        ident[k] = IdentFor(name, k, taken);
        taken.insert(ident[k]);
        identWidth = std::max(identWidth, ident[k].size());
        out += "\ninstrument " + std::to_string(k) + " " + ident[k];
        if (!name.empty()) {
            out += " " + Quote(name);
        }
        const std::uint8_t* regs = rec + InstrumentNameSize;
        const auto operatorBytes = [&out, regs](const char* key, int first) {
            out += key;
            for (int i = 0; i < InstrumentOperatorBytes; ++i) {
                out += ' ';
                out += Hex(regs[first + i]);
            }
        };
        // The three lines are written even when they hold only zeros, because ParseLine refuses an
        // instrument that lacks one.
        operatorBytes("\n  mod", InstrumentModulator);
        operatorBytes("\n  car", InstrumentCarrier);
        out += "\n  conn " + Hex(regs[InstrumentConnection]) + "\n";
    }

    out += OrderText(m);
    out += PatternsAndTracksText(m, rowsOf, ident, identWidth);
    return out;
}

} // namespace

// On failure `errors` has at least one entry: one for each broken line, sorted by line, or a
// single one for a fault of the whole module. `module` keeps its old contents when the text or
// BuildImage fails, but already holds the new image when the final check refuses it.
bool CompileModuleText(std::string_view text, std::vector<std::uint8_t>& module,
                       std::vector<SourceError>& errors) {
    errors.clear();
    ModuleDef def;
    LineErrors lineErrors;
    ParseModuleText(text, def, lineErrors);
    for (const auto& [line, error] : lineErrors.byLine) {
        errors.push_back(error);
    }
    if (!errors.empty()) {
        return false; // the image is built only from a text without a broken line
    }
    try {
        module = BuildImage(def);
    } catch (const Failure& f) {
        errors.push_back(f.error);
        return false;
    }
    const std::string fault = CheckModule(MusicModule{module.data(), module.size()});
    if (!fault.empty()) {
        errors.push_back({"", 0, 0, "the compiled module would be refused: " + fault});
        return false;
    }
    return true;
}

// For callers that show a single error: the one on the lowest line. front() is valid because a
// failed compile leaves at least one error in the list.
bool CompileModuleText(std::string_view text, std::vector<std::uint8_t>& module,
                       SourceError& error) {
    std::vector<SourceError> errors;
    if (!CompileModuleText(text, module, errors)) {
        error = errors.front();
        return false;
    }
    return true;
}

// The same, with place and message joined into one string by FormatSourceError.
bool CompileModuleText(std::string_view text, std::vector<std::uint8_t>& module,
                       std::string& error) {
    SourceError placed;
    if (!CompileModuleText(text, module, placed)) {
        error = FormatSourceError(placed);
        return false;
    }
    return true;
}

// Returns false only when CheckModule refuses the module; a text that does not lead back to the
// same bytes still counts as success, with `exact` false. That happens, for example, when the
// module stores a track no pattern names or the same track twice, since BuildImage writes neither.
bool DecompileModule(const std::vector<std::uint8_t>& module, std::string& text, bool& exact,
                     std::string& error) {
    const MusicModule m{module.data(), module.size()};
    const std::string fault = CheckModule(m);
    if (!fault.empty()) {
        error = "the module cannot be played: " + fault;
        return false;
    }
    text = DecompileText(m);
    std::vector<std::uint8_t> again;
    SourceError ignored;
    // A text that does not compile is simply not exact; its error is dropped, as the caller still
    // gets the text.
    exact = CompileModuleText(text, again, ignored) && again == module;
    return true;
}
