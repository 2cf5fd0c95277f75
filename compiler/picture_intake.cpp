#include "compiler/picture_intake.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "compiler/args.h"
#include "compiler/diagnostics.h"
#include "compiler/encode.h"
#include "compiler/includes.h"
#include "compiler/output.h"
#include "compiler/sources.h"
#include "compiler/symbols.h"
#include "document/fd_io.h"
#include "document/qdx_format.h"
#include "foundation/catalog.h"
#include "foundation/files.h"
#include "foundation/owned.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "pictures/bmp.h"
#include "pictures/detect.h"
#include "pictures/icn.h"
#include "pictures/iff.h"
#include "pictures/img.h"
#include "pictures/picture_depth.h"

namespace {

constexpr int IMAGE_ESCAPE_BYTES = 9;
constexpr size_t IMAGE_HEADER_BYTES = 8;
// More planes than this many bytes per file byte come from no packing the decoders read, short
// of pictures nobody draws (a blank one of 32767 x 32767 pixels from a few bytes).
constexpr uint64_t PICTURE_MAX_RATIO = uint64_t{1} << 16;
constexpr int DITHER_ESCAPE_BYTES = 5;
constexpr int MAX_MASK_DIGITS = 16;

// The bit that the digit at each position of a dither mask (from the left) sets.
constexpr int DITHER_BITS[MAX_MASK_DIGITS] = {0, 15, 1, 2, 4, 6, 3, 5, 7, 8, 9, 10, 12, 14, 11, 13};

// The picture's path as the include rule finds it, without the "./" that a name without a
// folder of its own picks up there: messages and the file table name it plainly.
OwnedString picture_path(CompileVars *ctx, const char *argument)
{
    OwnedString path(comp_resolve_include(ctx, argument));
    if (!path)
        comp_out_of_memory();
    std::string plain = path.get();
    for (size_t at; (at = plain.find("/./")) != std::string::npos;)
        plain.erase(at, 2);
    OwnedString result(string_dup(plain.c_str()));
    if (!result)
        comp_out_of_memory();
    return result;
}

// A picture's place in the file table, found in both passes by the same rule: its identity when
// the file exists, else its name.
SourceFileEntry *register_picture(CompileVars *ctx, const char *path, int *is_new)
{
    FileStat status;
    bool known = file_stat(path, &status) == 0;
    return comp_source_file_register(ctx, path, FILEKIND_IMAGE, known ? &status : nullptr, is_new);
}

// Reads the picture of a first registration, with images on; the format is recorded in entry.
void identify_picture(CompileVars *ctx, SourceFileEntry *entry, const char *argument)
{
    int fd = file_open(entry->name.c_str(), O_RDONLY, 0);
    if (fd < 0) {
        const std::string why = comp_errno_text(errno);
        if (ctx->opts->images)
            comp_error(ctx, msg_translate("lumora", "can't open file '%s': %s"), argument, why.c_str());
        else
            comp_warn(ctx, msg_translate("lumora", "can't open file '%s': %s"), argument, why.c_str());
        return;
    }
    if (ctx->opts->images) {
        PictureInfo pic;
        unsigned char *bytes = nullptr;
        size_t length = 0;
        if (load_picture(ctx, fd, entry, &pic, &bytes, &length, nullptr) != 0 && pic.planes > 8)
            comp_warn(ctx, msg_translate("lumora", "Brevand is not able to display images with %d planes"),
                      pic.planes);
        free(bytes);
        pic_free_data(&pic);
    }
    file_close(fd);
}

// The dither mask of a picture of planes (0: not known); 0 when there is none to keep, after
// saying why where that needs saying.
uint16_t dither_mask(CompileVars *ctx, const char *argument, int planes)
{
    const char *digits = argument[0] == '%' ? argument + 1 : argument;
    size_t count = strlen(digits);
    uint32_t mask = 0;
    bool valid = count <= MAX_MASK_DIGITS;
    for (size_t i = 0; valid && i < count; ++i) {
        if (digits[i] == '1')
            mask |= 1u << DITHER_BITS[i];
        else if (digits[i] != '0')
            valid = false;
    }
    if (!valid) {
        comp_error_p1(ctx, msg_translate("lumora", "invalid dithermask '%s'"), argument);
        return 0;
    }
    if (planes == 0)
        return 0;
    if (planes < 2 || planes > 8) {
        comp_error_p1(ctx, msg_translate("lumora", "dithermask not applyable to images with %d planes"), planes);
        return 0;
    }
    if (count > (size_t{1} << planes)) {
        comp_error_p1(ctx, "%s", msg_translate("lumora", "too many bits in dithermask"));
        return 0;
    }
    if (mask == 0) {
        comp_warn_p1(ctx, "%s", msg_translate("lumora", "empty dithermask will be ignored"));
        return 0;
    }
    if (mask == (1u << planes) - 1) {
        comp_warn_p1(ctx, "%s", msg_translate("lumora", "ignoring dithermask of all black"));
        return 0;
    }
    return static_cast<uint16_t>(mask);
}

int image_pass1(CompileVars *ctx, int argc, char **argv, int limage)
{
    if (ctx->pass.in_node == 2)
        comp_warn_p1(ctx, "%s", msg_translate("lumora", "Brevand is not able to display graphics in popup nodes"));
    if (!comp_check_argument_count(ctx, argc, 2, 3))
        return 0;
    if (!*argv[1]) {
        comp_report_empty(ctx, N_("filename"), 1);
        return 0;
    }
    OwnedString path = picture_path(ctx, argv[1]);
    int is_new = 0;
    SourceFileEntry *entry = register_picture(ctx, path.get(), &is_new);
    if (!is_new && entry->kind != FILEKIND_IMAGE)
        comp_warn(ctx, msg_translate("lumora", "image-file %s already used as sourcefile"), argv[1]);
    if (is_new) {
        entry->first_use_pending = 1;
        identify_picture(ctx, entry, argv[1]);
        if (ctx->opts->images) {
            const uint32_t position = static_cast<uint32_t>(ctx->tables.externals.size());
            if (PendingEntry *pending = comp_index_entry_new(ctx, QDX_ENTRY_IMAGE, path_basename(path.get()))) {
                pending->file_id = entry->id;
                entry->image_entry = position;
            }
        }
    }

    GraphicsObject object{};
    object.kind = QDX_ESC_IMAGE;
    const unsigned line = ctx->pass.line_in_node > 0 ? ctx->pass.line_in_node - 1 : 0;
    object.line = static_cast<uint16_t>(line > COMP_MAX_LINE ? COMP_MAX_LINE : line);
    long x = 0;
    if (comp_parse_signed(ctx, argv[2], &x) && (x < 0 || x > 255)) {
        comp_error_p1(ctx, "%s", msg_translate("lumora", "X-Position out of range"));
        x = 0;
    }
    object.x = static_cast<uint16_t>(x);
    if (object.x == 0)
        ctx->pass.centred_image_used = 1;
    if (argc > 3)
        object.dither_mask = dither_mask(ctx, argv[3], entry->kind == FILEKIND_IMAGE && entry->format ? entry->planes : 0);
    object.limage = limage;
    int bytes = IMAGE_ESCAPE_BYTES + (object.dither_mask ? DITHER_ESCAPE_BYTES : 0);
    if (entry->image_entry == COMP_NO_ITEM || !ctx->opts->images) {
        // A picture that will not be stored keeps the page's layout with a dot of a box.
        object.kind = QDX_ESC_BOX;
        object.x = object.x ? object.x : 1;
        object.width = object.height = 1;
        object.attribute = 1;
        object.dither_mask = 0;
        bytes = IMAGE_ESCAPE_BYTES - 1;
    } else {
        object.image_index = static_cast<uint16_t>(entry->image_entry);
    }
    if (NodeEntry *node = comp_current_node(ctx)) {
        node->graphics.push_back(object);
        const unsigned reach = static_cast<unsigned>(object.line) + static_cast<unsigned>(object.height > 0 ? object.height : 0);
        if (reach > node->graphics_lines)
            node->graphics_lines = reach;
        node_buffer_count(&ctx->buffer, static_cast<size_t>(bytes));
    }
    return 0;
}

int image_pass2(CompileVars *ctx, int argc, char **argv)
{
    if (argc < 3 || !*argv[1])
        return 0;
    OwnedString path = picture_path(ctx, argv[1]);
    int is_new = 0;
    SourceFileEntry *entry = register_picture(ctx, path.get(), &is_new);
    if (is_new) {
        comp_internal_error(ctx, msg_translate("lumora", "pass 2 does not match pass 1"));
        return 0;
    }
    if (entry->first_use_pending) {
        entry->first_use_pending = 0;
        if (entry->image_entry != COMP_NO_ITEM) {
            ++ctx->pass.p2_external_node_counter;
            ++ctx->pass.p2_real_external_node_counter;
        }
    }
    return 0;
}

// The messages of a picture refused after detection.
int refuse_format(CompileVars *ctx, const SourcePos *place, const char *path, int32_t format)
{
    if (format == PIC_FORMAT_PNG) {
        error_at(ctx, place, msg_translate("lumora", "%s: PNG not supported on this platform"), path);
        return IMAGE_FORMAT_PNG;
    }
    if (format == PIC_FORMAT_NONE)
        error_at(ctx, place, msg_translate("lumora", "%s: unknown file format"), path);
    else if (format >= 200 && format <= 221)
        error_at(ctx, place, "%s: %s", path, msg_translate("lumora", "unsupported picture format"));
    else
        error_at(ctx, place, msg_translate("lumora", "%s: not a picture format"), path);
    return 0;
}

// The picture entry's decoded planes behind its 8-byte header, in the node buffer; false after
// the error that says why. The standard layout is what entries hold: decoders that give the
// interleaved one decode into a temporary first.
bool decode_picture(CompileVars *ctx, const SourcePos *place, const SourceFileEntry *file,
                    PictureInfo *pic, const unsigned char *bytes, size_t length)
{
    const uint64_t size = pic->plane_size;
    NodeBuffer *buffer = &ctx->buffer;
    buffer->bytes.assign(IMAGE_HEADER_BYTES + size, 0);
    unsigned char *header = buffer->bytes.data();
    qdx_put_be16(header, static_cast<uint16_t>(pic->width));
    qdx_put_be16(header + 2, static_cast<uint16_t>(pic->height));
    header[4] = static_cast<unsigned char>(pic->planes);
    header[5] = static_cast<unsigned char>(pic->planes > 8 ? 255 : (1u << pic->planes) - 1);
    header[6] = 0;
    header[7] = 0;
    unsigned char *planes = header + IMAGE_HEADER_BYTES;
    const bool direct = pic->planes > 8 || pic->planes == 1 || file->format == IMAGE_FORMAT_ICN;
    std::vector<unsigned char> interleaved(direct ? 0 : size, 0);
    unsigned char *target = direct ? planes : interleaved.data();
    const uint64_t offset = pic->data_offset >= 0 ? static_cast<uint64_t>(pic->data_offset) : length;
    const unsigned char *data = offset <= length ? bytes + offset : bytes + length;
    const uint64_t available = offset <= length ? length - offset : 0;
    int decoded = 0;
    switch (file->format) {
    case IMAGE_FORMAT_IFF:
        decoded = pic_iff_decode(target, size, data, pic->data_size < available ? pic->data_size : available, pic);
        break;
    case IMAGE_FORMAT_ICN:
        decoded = pic_icn_decode(target, size, bytes, static_cast<int64_t>(length), pic, 0);
        break;
    case IMAGE_FORMAT_IMG:
        decoded = pic_img_decode(target, size, data, available, pic);
        break;
    case IMAGE_FORMAT_BMP:
        decoded = pic_bmp_decode(target, size, bytes, static_cast<int64_t>(length), pic, 0);
        break;
    default:
        break;
    }
    if (!decoded) {
        error_at(ctx, place, msg_translate("lumora", "%s: can't unpack"), file->name.c_str());
        buffer->length = 0;
        return false;
    }
    if (!direct)
        pic_interleaved_to_planes(planes, interleaved.data(), pic->width, pic->height, pic->planes);
    buffer->length = IMAGE_HEADER_BYTES + size;
    return true;
}

// One picture entry: read, identified and decoded again, then written; a picture that fails
// stores no bytes and records no format.
bool store_picture(CompileVars *ctx, unsigned index, const PendingEntry *pending, unsigned left)
{
    SourceFileEntry *file = comp_source_file_find(&ctx->tables, pending->file_id);
    IndexEntry *entry = ctx->qdx->entries[index];
    entry->toc = 0;
    ctx->buffer.length = 0;
    bool ok = false;
    if (!file) {
        comp_internal_error(ctx, msg_translate("lumora", "pass 2 does not match pass 1"));
    } else if (int fd = file_open(file->name.c_str(), O_RDONLY, 0); fd < 0) {
        error_at(ctx, &pending->pos, msg_translate("lumora", "can't open file '%s': %s"), file->name.c_str(),
                 comp_errno_text(errno).c_str());
    } else {
        if (ctx->opts->verbosity > 0) {
            OwnedString progress(left ? string_printf(msg_translate("lumora", "%s, %u left"), file->name.c_str(), left)
                                      : string_printf(msg_translate("lumora", "%s, none left"), file->name.c_str()));
            comp_progress_update(ctx, progress ? progress.get() : "");
        }
        PictureInfo pic;
        unsigned char *bytes = nullptr;
        size_t length = 0;
        // The picture's messages belong where it was first named.
        const int format = load_picture(ctx, fd, file, &pic, &bytes, &length, &pending->pos);
        if (format != 0 && format != IMAGE_FORMAT_PNG) {
            ctx->pass.in_node = 1;
            ok = decode_picture(ctx, &pending->pos, file, &pic, bytes, length);
            ctx->pass.in_node = 0;
        }
        free(bytes);
        pic_free_data(&pic);
        file_close(fd);
        if (ok)
            entry->toc = static_cast<uint16_t>(file->format);
    }
    return flush_node(ctx, index) != 0 && ok;
}

}  // namespace

int comp_store_pictures(CompileVars *ctx)
{
    QdxDocument *doc = ctx->qdx;
    // Each picture entry's pending record, by the entry's number.
    std::vector<const PendingEntry *> pictures(doc->count, nullptr);
    unsigned left = 0;
    for (const auto &pending : ctx->tables.externals) {
        if (pending->kind == QDX_ENTRY_IMAGE && pending->number < doc->count) {
            pictures[pending->number] = pending.get();
            ++left;
        }
    }
    if (left > 0 && ctx->opts->verbosity > 0)
        comp_progress_text(ctx, msg_translate("lumora", "Image : "));
    bool ok = true;
    for (unsigned i = 0; i < doc->count; ++i) {
        IndexEntry *entry = doc->entries[i];
        if (qdx_kind_is_page(entry->kind))
            continue;
        if (entry->kind == QDX_ENTRY_IMAGE) {
            if (!pictures[i]) {
                comp_internal_error(ctx, msg_translate("lumora", "pass 2 does not match pass 1"));
                return 0;
            }
            --left;
            ok = store_picture(ctx, i, pictures[i], left) && ok;
            continue;
        }
        // The data written so far must all be in place before this entry points behind it.
        if (!comp_flush_pending(ctx))
            ok = false;
        entry->offset = static_cast<uint32_t>(ctx->output_offset);
    }
    if (!comp_flush_pending(ctx))
        ok = false;
    doc->entries[doc->count]->offset = static_cast<uint32_t>(ctx->output_offset);
    return ok ? 1 : 0;
}

int cmd_image(CompileVars *ctx, int argc, char **argv)
{
    return ctx->pass.number == 1 ? image_pass1(ctx, argc, argv, 0) : image_pass2(ctx, argc, argv);
}

int cmd_limage(CompileVars *ctx, int argc, char **argv)
{
    return ctx->pass.number == 1 ? image_pass1(ctx, argc, argv, 1) : image_pass2(ctx, argc, argv);
}

int load_picture(CompileVars *ctx, int fd, SourceFileEntry *entry, PictureInfo *pic,
                 unsigned char **bytes, size_t *length, const SourcePos *place)
{
    *bytes = nullptr;
    *length = 0;
    pic_init(pic);
    const char *path = entry->name.c_str();
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0 || lseek(fd, 0, SEEK_SET) != 0) {
        error_at(ctx, place, msg_translate("lumora", "%s: can't determine size: %s"), path,
                   comp_errno_text(errno).c_str());
        return 0;
    }
    if (size == 0) {
        error_at(ctx, place, msg_translate("lumora", "%s: empty file"), path);
        return 0;
    }
    unsigned char *data = static_cast<unsigned char *>(malloc(static_cast<size_t>(size)));
    if (!data)
        comp_out_of_memory();
    if (fd_read_fully(fd, data, static_cast<size_t>(size)) != static_cast<size_t>(size)) {
        free(data);
        error_at(ctx, place, msg_translate("lumora", "%s: read error"), path);
        return 0;
    }
    pic->file_length = size;
    pic->name = path;
    int32_t detected = pic_detect(pic, data, size);
    int format = 0;
    switch (detected) {
    case PIC_FORMAT_IFF:
        format = IMAGE_FORMAT_IFF;
        break;
    case PIC_FORMAT_ICN:
        format = IMAGE_FORMAT_ICN;
        break;
    case PIC_FORMAT_IMG:
        format = IMAGE_FORMAT_IMG;
        break;
    case PIC_FORMAT_BMP:
        format = IMAGE_FORMAT_BMP;
        break;
    default:
        free(data);
        return refuse_format(ctx, place, path, detected);
    }
    // A variant of a format the decoders do not read (a 24-plane IMG, bit fields in a BMP)
    // is refused here, where the picture is named, rather than failing to unpack at the end.
    // A header may claim any size: a picture whose planes an entry cannot hold (its size is a
    // 32-bit field), or that its file could not fill even packed, is refused before anything of
    // the claimed size is allocated.
    if (pic->plane_size > UINT32_MAX - IMAGE_HEADER_BYTES ||
        pic->plane_size / PICTURE_MAX_RATIO > static_cast<uint64_t>(size)) {
        free(data);
        error_at(ctx, place, msg_translate("lumora", "%s: can't unpack"), path);
        return 0;
    }
    if (pic->unsupported) {
        free(data);
        error_at(ctx, place, "%s: %s", path, msg_translate("lumora", "unsupported picture format"));
        return 0;
    }
    const int planes = pic->planes;
    if (planes != 1 && planes != 4 && planes != 8 && planes != 24 && planes != 32) {
        OwnedString depth(pic_depth_text(planes));
        error_at(ctx, place, msg_translate("lumora", "%s: unsupported number of colors (%s)"), path,
                   depth && *depth ? depth.get() + 1 : "");
        free(data);
        return 0;
    }
    entry->format = format;
    entry->width = pic->width;
    entry->height = pic->height;
    entry->planes = planes;
    *bytes = data;
    *length = static_cast<size_t>(size);
    return format;
}
