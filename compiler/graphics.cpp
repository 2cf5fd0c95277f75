#include "compiler/graphics.h"

#include "compiler/args.h"
#include "compiler/diagnostics.h"
#include "compiler/encode.h"
#include "compiler/symbols.h"
#include "document/qdx_format.h"
#include "foundation/catalog.h"

namespace {

constexpr int LINE_ESCAPE_BYTES = 8;
constexpr int BOX_ESCAPE_BYTES = 8;
constexpr int MAX_PATTERN = 36;
constexpr int MAX_STYLE = 7;
constexpr int MAX_ARROWS = 3;

// A numeric argument within [low, high]; out of range reports message and gives 0 (a word that
// is no number has been reported by the parser and counts as 0 too).
long ranged(CompileVars *ctx, const char *word, long low, long high, const char *message)
{
    long value = 0;
    if (!comp_parse_signed(ctx, word, &value))
        return 0;
    if (value < low || value > high) {
        comp_error_p1(ctx, "%s", message);
        return 0;
    }
    return value;
}

// Graphics in pop-up pages are shown by nothing in the family of viewers this format serves.
void warn_in_popup(CompileVars *ctx)
{
    if (ctx->pass.in_node == 2)
        comp_warn_p1(ctx, "%s", msg_translate("lumora", "Brevand is not able to display graphics in popup nodes"));
}

// Appends the object to the node being read, with the bytes its escape takes.
void add_object(CompileVars *ctx, const GraphicsObject &object, int bytes)
{
    NodeEntry *node = comp_current_node(ctx);
    if (!node)
        return;
    node->graphics.push_back(object);
    const unsigned reach = static_cast<unsigned>(object.line) + static_cast<unsigned>(object.height > 0 ? object.height : 0);
    if (reach > node->graphics_lines)
        node->graphics_lines = reach;
    node_buffer_count(&ctx->buffer, static_cast<size_t>(bytes));
}

GraphicsObject new_object(CompileVars *ctx, uint16_t kind)
{
    GraphicsObject object{};
    object.kind = kind;
    const unsigned line = ctx->pass.line_in_node > 0 ? ctx->pass.line_in_node - 1 : 0;
    object.line = static_cast<uint16_t>(line > COMP_MAX_LINE ? COMP_MAX_LINE : line);
    return object;
}

// Lines and boxes are drawn in pass 1 only and share their first argument, so a false return
// means the command is done (another pass, or a wrong number of arguments).
bool begin_drawing(CompileVars *ctx, int argc, char **argv, uint16_t kind, int most_arguments,
                   GraphicsObject *object)
{
    if (ctx->pass.number != 1)
        return false;
    warn_in_popup(ctx);
    if (!comp_check_argument_count(ctx, argc, 3, most_arguments))
        return false;
    *object = new_object(ctx, kind);
    object->x = static_cast<uint16_t>(ranged(ctx, argv[1], 1, 255, msg_translate("lumora", "X-Position out of range")));
    return true;
}

int box_of_kind(CompileVars *ctx, int argc, char **argv, uint16_t kind)
{
    GraphicsObject object{};
    if (!begin_drawing(ctx, argc, argv, kind, 4, &object))
        return 0;
    object.width = static_cast<int16_t>(ranged(ctx, argv[2], 1, 255, msg_translate("lumora", "bad width")));
    object.height = static_cast<int16_t>(ranged(ctx, argv[3], 1, 255, msg_translate("lumora", "bad height")));
    if (argc > 4)
        object.attribute = static_cast<uint8_t>(ranged(ctx, argv[4], 0, MAX_PATTERN, msg_translate("lumora", "bad pattern")));
    add_object(ctx, object, BOX_ESCAPE_BYTES);
    return 0;
}

// A picture: its dither mask first when it has one, then the image escape naming the entry
// that pass 1 made for the picture (its number is final once pass 1 has ended).
void put_image(CompileVars *ctx, const GraphicsObject &object)
{
    NodeBuffer *out = &ctx->buffer;
    if (object.dither_mask) {
        node_put_byte(out, QDX_ESC);
        node_put_byte(out, QDX_ESC_DITHERMASK);
        node_put_byte(out, 5);
        node_put_byte(out, static_cast<unsigned char>(object.dither_mask >> 8));
        node_put_byte(out, static_cast<unsigned char>(object.dither_mask & 0xFF));
    }
    const uint16_t number = object.image_index < ctx->tables.externals.size()
                                ? ctx->tables.externals[object.image_index]->number
                                : COMP_NONE;
    if (number == COMP_NONE) {
        comp_internal_error(ctx, msg_translate("lumora", "pass 2 does not match pass 1"));
        return;
    }
    node_put_byte(out, QDX_ESC);
    node_put_byte(out, QDX_ESC_IMAGE);
    node_put_word(out, number);
    node_put_byte(out, static_cast<unsigned char>(object.x));
    node_put_word(out, object.line);
    node_put_byte(out, object.limage ? 1 : 0);
    node_put_byte(out, 0);
}

}  // namespace

int cmd_line(CompileVars *ctx, int argc, char **argv)
{
    GraphicsObject object{};
    if (!begin_drawing(ctx, argc, argv, QDX_ESC_LINE, 5, &object))
        return 0;
    object.width = static_cast<int16_t>(ranged(ctx, argv[2], -127, 127, msg_translate("lumora", "bad width")));
    object.height = static_cast<int16_t>(ranged(ctx, argv[3], 0, 254, msg_translate("lumora", "bad height")));
    object.style = 1;
    if (argc > 4)
        object.arrow_ends = static_cast<uint8_t>(ranged(ctx, argv[4], 0, MAX_ARROWS, msg_translate("lumora", "bad type")));
    if (argc > 5) {
        long style = ranged(ctx, argv[5], 1, MAX_STYLE, msg_translate("lumora", "bad style"));
        object.style = static_cast<uint8_t>(style == 0 ? 1 : style);
    }
    object.attribute = static_cast<uint8_t>((object.style - 1) * 8 + object.arrow_ends);
    add_object(ctx, object, LINE_ESCAPE_BYTES);
    return 0;
}

int cmd_box(CompileVars *ctx, int argc, char **argv) { return box_of_kind(ctx, argc, argv, QDX_ESC_BOX); }

int cmd_rbox(CompileVars *ctx, int argc, char **argv) { return box_of_kind(ctx, argc, argv, QDX_ESC_RBOX); }

void comp_put_graphics(CompileVars *ctx, const NodeEntry *node)
{
    NodeBuffer *out = &ctx->buffer;
    for (const GraphicsObject &object : node->graphics) {
        if (object.kind == QDX_ESC_IMAGE) {
            put_image(ctx, object);
            continue;
        }
        node_put_byte(out, QDX_ESC);
        node_put_byte(out, static_cast<unsigned char>(object.kind));
        switch (object.kind) {
        case QDX_ESC_LINE:
            node_put_byte(out, static_cast<unsigned char>(object.x));
            node_put_word(out, object.line);
            node_put_byte(out, static_cast<unsigned char>((object.width + 128) % 256));
            node_put_byte(out, static_cast<unsigned char>(object.height + 1));
            node_put_byte(out, static_cast<unsigned char>(object.attribute + 1));
            break;
        default:  // boxes and rounded boxes
            node_put_byte(out, static_cast<unsigned char>(object.x));
            node_put_word(out, object.line);
            node_put_byte(out, static_cast<unsigned char>(object.width));
            node_put_byte(out, static_cast<unsigned char>(object.height));
            node_put_byte(out, static_cast<unsigned char>(object.attribute + 1));
            break;
        }
    }
}
