/*
 * Records each drawing call as a DrawOp, appended in call order, so tests can check what was
 * painted and in what sequence. Each override sets only the fields its kind uses and leaves the
 * others at zero or empty. Of then filters that log by kind without changing the order.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/PaintContext.h"

namespace sonnavet::test {

struct DrawOp {
    enum Kind { Bitmap, Disc, Ring, Fill, Text, Icon };
    explicit DrawOp(Kind k) : kind(k) {}
    Kind kind;
    int x = 0, y = 0, width = 0, height = 0;   // bitmap: position and size; disc, ring: centre and diameter
    int lineWidth = 0;                          // ring
    int id = 0;                                 // bitmap or icon resource
    Color color{};
    Rect rect{};
    std::string text;
    std::string face;
    int pointSize = 0;
};

// Records every drawing call in order.
class RecordingPainter : public PaintContext {
public:
    // The last two arguments are ignored, so bitmaps that differ only in them record equal ops.
    void DrawBitmap(int bitmapId, int x, int y, int width, int height, int, int) override
    {
        DrawOp op(DrawOp::Bitmap);
        op.id = bitmapId;
        op.x = x;
        op.y = y;
        op.width = width;
        op.height = height;
        ops.push_back(op);
    }
    void DrawDisc(int cx, int cy, int diameter, Color color) override
    {
        DrawOp op(DrawOp::Disc);
        op.x = cx;
        op.y = cy;
        op.width = diameter;
        op.color = color;
        ops.push_back(op);
    }
    void DrawRing(int cx, int cy, int diameter, int width, Color color) override
    {
        DrawOp op(DrawOp::Ring);
        op.x = cx;
        op.y = cy;
        op.width = diameter;
        op.lineWidth = width;
        op.color = color;
        ops.push_back(op);
    }
    void FillRect(const Rect& rect) override
    {
        // Only the rectangle is kept; color stays default-constructed for fills.
        DrawOp op(DrawOp::Fill);
        op.rect = rect;
        ops.push_back(op);
    }
    void DrawWrappedText(const std::string& text, const Rect& rect, const std::string& face, int pointSize) override
    {
        DrawOp op(DrawOp::Text);
        op.text = text;
        op.rect = rect;
        op.face = face;
        op.pointSize = pointSize;
        ops.push_back(op);
    }
    void DrawIcon(int x, int y, int iconId) override
    {
        DrawOp op(DrawOp::Icon);
        op.x = x;
        op.y = y;
        op.id = iconId;
        ops.push_back(op);
    }

    // Returns copies of the matching ops in their recorded order, or an empty vector if none
    // match.
    std::vector<DrawOp> Of(DrawOp::Kind kind) const
    {
        std::vector<DrawOp> found;
        for (const auto& op : ops)
            if (op.kind == kind) found.push_back(op);
        return found;
    }

    // Never cleared by this class, so it holds every call since construction.
    std::vector<DrawOp> ops;
};

}  // namespace sonnavet::test
