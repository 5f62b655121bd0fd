/*
 * Keeps the fretboard markers and paints the fretboard view. A MarkerGrid holds one brightness per
 * string and fret: MarkNote lights the cell where PlaceNote finds a note for a hand position, and
 * every PaintFretboard call draws the lit cells as green discs and dims them, so markers fade out
 * over successive paints. Painting also blanks the status area and writes the status text.
 */
#include "training/Fretboard.h"

#include "controls/TrainingControls.h"
#include "platform/PaintContext.h"
#include "resources/ResourceIds.h"

namespace sonnavet {

namespace {
// String index 3, counted from low E at 0; on it the hand reaches 4 notes, on the others 5.
constexpr int kGString = 3;
constexpr int kStatusFontPoints = 32;
constexpr char kStatusFont[] = "Arial";
}  // namespace

void ResetMarkers(MarkerGrid& grid)
{
    for (auto& string : grid) string.fill(kNoMarker);
}

bool HasMarkers(const MarkerGrid& grid)
{
    for (const auto& string : grid)
        for (int cell : string)
            if (cell > 0) return true;
    return false;
}

// Strings are tried from low E upwards, and the first one whose reach holds the note decides; with
// stretch down, any position above 0 starts one fret lower.
std::optional<FretPlace> PlaceNote(int fretPosition, int note, bool stretchDown)
{
    int position = fretPosition;
    if (stretchDown && fretPosition > 0) --position;
    for (int s = 0; s < kStrings; ++s) {
        const int first = openStringNotes[s] + position;
        const int span = s == kGString ? 4 : 5;
        if (note >= first && note < first + span) {
            const int fret = note - openStringNotes[s];
            if (fret >= 0 && fret < kFrets) return FretPlace{s, fret};
            // A string that matched but gives a fret off the board ends the search; no higher
            // string is tried.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void MarkNote(MarkerGrid& grid, int fretPosition, int note, bool stretchDown)
{
    if (const auto place = PlaceNote(fretPosition, note, stretchDown)) grid[place->string][place->fret] = kMarkerBright;
}

// Width 1000 gives 100; a client narrower than 800 gives a negative edge, and the picture is
// clipped on both sides.
int PictureLeft(int clientWidth) { return (clientWidth - kFretboardWidth) / 2; }

void PaintFretboard(PaintContext& dc, const FretboardView& view, MarkerGrid& grid)
{
    const int x0 = PictureLeft(view.clientWidth);
    if (view.bitmapId != 0) dc.DrawBitmap(view.bitmapId, x0, kPictureTop, kFretboardWidth, kFretboardHeight, 0, 0);

    for (int s = 0; s < kStrings; ++s) {
        for (int f = 0; f < kFrets; ++f) {
            std::int32_t& cell = grid[s][f];
            // Empty cells (-1) and faded ones are skipped; 255 paints as 255, 155 and 55, then
            // turns -45, so a marker shows in three paints.
            if (cell <= 0) continue;
            dc.DrawDisc(x0 + view.fretX[f], kPictureTop + view.stringY[s], kMarkerDiameter,
                        Color{0, static_cast<std::uint8_t>(cell), 0});
            cell -= kMarkerFade;
        }
    }

    // The status rectangle is mapped from dialog units to pixels, then the text starts 10 pixels
    // in and 15 down.
    Rect area = MapDialogRect(kStatusRectUnits);
    dc.FillRect(area);
    area.left += 10;
    area.top += 15;
    dc.DrawWrappedText(view.statusText, area, kStatusFont, kStatusFontPoints);
}

}  // namespace sonnavet
