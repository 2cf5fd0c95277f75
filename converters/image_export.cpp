/*
 * Exports one picture entry of a document as an image file or into a buffer. The stored bytes are
 * taken from the cache or read, decoded into a header and planes, checked against the size the
 * dimensions call for, rearranged into interleaved rows, encoded by the writer of the chosen
 * format and delivered. Output is touched only after encoding has succeeded. The PictureInfo
 * record travels through all the later steps and is changed by the encoders, and an optional
 * ExportNames remembers file names between exports so that they stay stable and distinct.
 */
#include "converters/image_export.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <utility>

#include "document/qdx_format.h"
#include "document/qdx_graphics.h"
#include "document/qdx_node.h"
#include "foundation/catalog.h"
#include "foundation/charset.h"
#include "foundation/errors.h"
#include "foundation/messages.h"
#include "foundation/paths.h"
#include "foundation/safe_write.h"
#include "pictures/bmp.h"
#include "pictures/gif.h"
#include "pictures/icn.h"
#include "pictures/iff.h"
#include "pictures/img.h"
#include "pictures/picture.h"
#include "pictures/picture_depth.h"

// The memory of one run of exports. Names are added and not removed, so an entry asked for again
// in the same format gets the same name, and a name in use is not given to another entry.
struct ExportNames {
    std::map<std::pair<unsigned, int>, std::string> given;  // (entry, format) -> its name
    std::unordered_set<std::string> taken;
};

namespace {

// The buffers wrapped here come from malloc or realloc, directly or through the picture and text
// helpers, so they have to go back through free and not delete.
struct FreeBytes {
    void operator()(void *p) const { free(p); }
};
using Bytes = std::unique_ptr<unsigned char, FreeBytes>;
using Text = std::unique_ptr<char, FreeBytes>;

const char *extension_of_format(int format)
{
    switch (format) {
    case IMAGE_FORMAT_IFF: return ".iff";
    case IMAGE_FORMAT_ICN: return ".icn";
    case IMAGE_FORMAT_IMG: return ".img";
    case IMAGE_FORMAT_BMP: return ".bmp";
    case IMAGE_FORMAT_GIF: return ".gif";
    case IMAGE_FORMAT_PNG: return ".png";
    default: return ".dta";
    }
}

// A range test: it holds only while the format constants from IFF to PNG are consecutive.
bool is_format(int format) { return format >= IMAGE_FORMAT_IFF && format <= IMAGE_FORMAT_PNG; }

// What one export hands to a writer: the record, the planes in both layouts (plane_size bytes
// each), and whether the bytes go to a file.
struct ExportPicture {
    // Not const, because the encoders write to it, for example the transparent colour, and read
    // data_size back from it.
    PictureInfo *pic;
    // Borrowed, like interleaved: both point into blocks that export_image_node holds until the
    // export is over.
    const unsigned char *standard;
    const unsigned char *interleaved;
    uint64_t size;
    bool to_file;
};

// A written picture: malloc'd bytes and their length.
struct Encoded {
    Bytes bytes;
    uint64_t length = 0;
};

// These two tests decide what reaches an encoder: 2 planes fit the planar formats but not BMP, 24
// and 32 fit BMP alone.
bool planar_depth(int planes) { return planes == 1 || planes == 2 || planes == 4 || planes == 8; }
bool bmp_depth(int planes)
{
    return planes == 1 || planes == 4 || planes == 8 || planes == 24 || planes == 32;
}

int encode_bmp(const ExportPicture &p, Encoded *out)
{
    PictureInfo *pic = p.pic;
    // Only 8-plane bitmaps reorder colours: their first entries are the system colours. 1 and 4
    // planes keep their values as indices.
    const bool reorder = pic->planes == 8;
    unsigned char *buffer = nullptr;
    // The header writer allocates the buffer that the pixels are later encoded into. The palette
    // order given here and the pixel mapping given to pic_bmp_encode belong together: both tables
    // or neither, else the colours would not match the pixels.
    const int64_t header =
        pic_bmp_write_header(&buffer, 0, pic, reorder ? PIC_BMP_PLANE_OF_INDEX : nullptr);
    // Owned before the checks, so that each early return frees the buffer.
    Bytes owned(buffer);
    if (header <= 0 || !buffer) {
        report_out_of_memory();
        return 0;
    }
    // The pixels follow the header directly, so the file length is the sum of both.
    const uint64_t total = static_cast<uint64_t>(header) + pic->data_size;
    if (!pic_bmp_encode(buffer, static_cast<size_t>(total), p.interleaved, static_cast<size_t>(p.size),
                        pic, 1, reorder ? PIC_BMP_INDEX_OF_PLANE : nullptr))
        return 0;
    out->bytes = std::move(owned);
    out->length = total;
    return 1;
}

int encode_img(const ExportPicture &p, Encoded *out)
{
    PictureInfo *pic = p.pic;
    const uint64_t capacity = pic_img_buffer_size(pic);
    unsigned char *buffer = nullptr;
    const size_t header = pic_img_write_header(&buffer, 0, pic);
    Bytes owned(buffer);
    // A missing header, a missing buffer and a capacity of zero are all reported as lack of
    // memory.
    if (!header || !buffer || !capacity) {
        report_out_of_memory();
        return 0;
    }
    if (!pic_img_encode(buffer, static_cast<size_t>(capacity), p.interleaved, p.size, pic))
        return 0;
    out->bytes = std::move(owned);
    // The length is data_size as it stands after encoding; the capacity only bounds the buffer.
    out->length = pic->data_size;
    return 1;
}

int encode_icn(const ExportPicture &p, Encoded *out)
{
    size_t length = 0;
    // The one encoder that takes the standard layout, plane after plane; the others read the
    // interleaved one.
    char *text = pic_icn_write(p.standard, p.size, p.pic, 0, &length);
    if (!text)
        return 0;
    // The text changes owner as raw bytes; its length is kept apart, so no terminator is counted.
    out->bytes.reset(reinterpret_cast<unsigned char *>(text));
    out->length = length;
    return 1;
}

int encode_gif(const ExportPicture &p, Encoded *out)
{
    PictureInfo *pic = p.pic;
    // Must come before writing, since both writers below get the colour through the record.
    pic->transparent = pic_gif_find_transparent(pic, p.interleaved, p.size);
    unsigned char *bytes = nullptr;
    if (p.to_file) {
        if (!pic_gif_write_file(&bytes, p.interleaved, p.size, pic))
            bytes = nullptr;
    } else {
        // The in-memory writer returns its buffer, whereas the file writer hands it over through a
        // pointer argument. Both leave the length in data_size.
        bytes = pic_gif_write_mem(p.interleaved, p.size, pic);
    }
    if (!bytes)
        return 0;
    out->bytes.reset(bytes);
    out->length = pic->data_size;
    return 1;
}

int encode_iff(const ExportPicture &p, Encoded *out)
{
    PictureInfo *pic = p.pic;
    Bytes body(pic_iff_encode(p.interleaved, p.size, pic));
    if (!body)
        return 0;
    // The encoder's buffer holds the BODY and, for an odd length, its pad byte.
    const uint64_t body_length = pic->data_size + (pic->data_size & 1);
    const int64_t header_length = pic_iff_header_length(pic->planes);
    const uint64_t total = static_cast<uint64_t>(header_length) + body_length;
    // A negative header length would turn into a huge total in the cast above; the first test
    // rejects it before the total is used.
    if (header_length <= 0 || total > SIZE_MAX)
        return 0;
    Bytes file(static_cast<unsigned char *>(malloc(static_cast<size_t>(total))));
    if (!file)
        return 0;
    // The body is copied to the offset computed beforehand, so a header of any other length would
    // leave a gap or an overlap.
    if (pic_iff_write_header(file.get(), static_cast<size_t>(header_length), pic) != header_length)
        return 0;
    memcpy(file.get() + header_length, body.get(), static_cast<size_t>(body_length));
    out->bytes = std::move(file);
    out->length = total;
    return 1;
}

// One row per format that can be written. covers is asked before encode runs, so the encoders do
// not test the depth themselves.
struct Writer {
    int format;
    bool (*covers)(int planes);
    int (*encode)(const ExportPicture &picture, Encoded *out);
};

// PNG has no row, and choose_export_format does not return it. A new format needs a row here and
// an extension in extension_of_format.
const Writer WRITERS[] = {
    {IMAGE_FORMAT_IFF, planar_depth, encode_iff},
    {IMAGE_FORMAT_ICN, planar_depth, encode_icn},
    {IMAGE_FORMAT_IMG, planar_depth, encode_img},
    {IMAGE_FORMAT_BMP, bmp_depth, encode_bmp},
    {IMAGE_FORMAT_GIF, planar_depth, encode_gif},
};

const Writer *writer_of(int format)
{
    for (const Writer &w : WRITERS)
        if (w.format == format)
            return &w;
    return nullptr;
}

// The format is a translated text and must keep exactly one conversion for an unsigned number.
void print_index_message(FILE *stream, const char *format, unsigned index)
{
    message_printf(stream, MESSAGE_CONSOLE, format, index);
}

// The system's text for the error of path, as every program reports a file it cannot write.
void report_file_error(const char *path, int error)
{
    Text text(errno_text(error));
    print_error_line(path, text ? text.get() : "");
}

// The image record whose stored bytes the export decodes: the cached one when the cache holds
// the stored bytes, else one made here, put into the cache when the document keeps one.
struct Source {
    // Freed by the destructor only when owned is set. An image that lies in the cache is merely
    // borrowed for the export.
    ImageData *image = nullptr;
    bool owned = false;
    ~Source()
    {
        if (owned)
            qdx_image_free(image);
    }
};

int load_source(QdxDocument *doc, const CompilerOptions *opts, unsigned index, Source *source)
{
    // A slot holds an untyped pointer. The cast is right only because export_image_node has
    // already checked that the entry is a picture.
    auto *cached = static_cast<ImageData *>(qdx_cache_get(doc, index));
    // A picture a hook has already turned into planes or device data no longer has its stored
    // bytes; it is read again for the export and the cached one is left alone.
    if (cached && !cached->decoded && cached->data) {
        source->image = cached;
        return 1;
    }
    unsigned char *stored = qdx_entry_read_raw(doc, index);
    if (!stored) {
        print_index_message(opts->message_stream,
                            msg_translate("lumora", "failed to load image node %u\n"), index);
        return 0;
    }
    ImageData *image = qdx_image_new(index);
    if (!image) {
        // No image record exists yet to hold the bytes, so they are freed by hand. Once they are
        // attached below, the failure path frees the image alone.
        free(stored);
        return 0;
    }
    image->data = stored;
    image->stored_size = qdx_entry_data_size(doc, index);
    // Only an empty slot is filled. If the slot holds an image that is already decoded, the new
    // one stays out of the cache and is owned by the caller's Source.
    if (!cached && doc->cache) {
        if (!qdx_cache_set(doc, index, image)) {
            qdx_image_free(image);
            print_index_message(
                opts->message_stream,
                msg_translate("lumora", "failed to cache compressed image data for %u\n"), index);
            return 0;
        }
        source->image = image;
        return 1;
    }
    source->image = image;
    source->owned = true;
    return 1;
}

// Decodes the entry into a block of header and expanded planes; the image record takes the
// header's values. NULL on failure (reported, but for lack of memory).
Bytes decode_entry(QdxDocument *doc, const CompilerOptions *opts, unsigned index, ImageData *image)
{
    const uint64_t size = image->stored_size;
    const char *bad_header = msg_translate("lumora", "failed to decode image header for %u\n");
    // The stored size is the entry's claim; the bytes that can come out of the entry limit it
    // before anything of that size is allocated.
    if (size < QDX_IMAGE_HEADER_SIZE || size > SIZE_MAX || !qdx_entry_decodable(doc, index, size)) {
        print_index_message(opts->message_stream, bad_header, index);
        return nullptr;
    }
    Bytes block(static_cast<unsigned char *>(malloc(static_cast<size_t>(size))));
    if (!block)
        return nullptr;
    if (!qdx_entry_decode(doc, index, static_cast<const unsigned char *>(image->data), block.get(),
                          static_cast<size_t>(size))) {
        print_index_message(opts->message_stream, bad_header, index);
        return nullptr;
    }
    if (!qdx_image_header_decode(image, block.get(), opts->message_stream))
        return nullptr;
    // The header decode holds stored_size at the size the header asks for; the expanded planes
    // of up to 8 planes may need more than was stored.
    if (image->expanded_size > size) {
        if (image->expanded_size > SIZE_MAX)
            return nullptr;
        // Until realloc succeeds the old block keeps its owner, so a failure still frees it. On
        // success the old pointer is no longer valid and has to be released before the new one is
        // set, or it would be freed a second time.
        auto *grown = static_cast<unsigned char *>(realloc(block.get(), static_cast<size_t>(image->expanded_size)));
        if (!grown)
            return nullptr;
        (void)block.release();
        block.reset(grown);
    }
    // Deeper pictures do not come as separate planes and stay as they were decoded. The expansion
    // works in place, which is why the block had to grow first.
    if (image->planes <= 8)
        qdx_image_expand_planes(image, block.get());
    return block;
}

// Hands the finished bytes to the buffer or puts them in place as the file at path.
int deliver(const Encoded &encoded, StrBuf *out, const char *path)
{
    if (out) {
        // Leaves one byte above the length, so that a terminator still fits without overflow.
        if (encoded.length > SIZE_MAX - 1)
            return 0;
        // Sets the length and copies from the start, so the picture replaces what the buffer held
        // and is not appended to it.
        strbuf_set_length(out, static_cast<size_t>(encoded.length));
        if (encoded.length)
            memcpy(out->data, encoded.bytes.get(), static_cast<size_t>(encoded.length));
        return 1;
    }
    SafeWrite *w = safe_write_begin(path);
    if (!w) {
        report_file_error(path, errno);
        return 0;
    }
    FILE *stream = safe_write_stream(w);
    const size_t length = static_cast<size_t>(encoded.length);
    if (fwrite(encoded.bytes.get(), 1, length, stream) != length || ferror(stream)) {
        // Saved before the abort, whose own calls could change errno. A short write that sets no
        // error is reported as an I/O error.
        const int error = errno ? errno : EIO;
        safe_write_abort(w);
        report_file_error(path, error);
        return 0;
    }
    if (!safe_write_commit(w)) {
        report_file_error(path, errno);
        return 0;
    }
    return 1;
}

}  // namespace

// Gives NULL when memory is short, instead of throwing.
ExportNames *export_names_new(void) { return new (std::nothrow) ExportNames; }

void export_names_free(ExportNames *names) { delete names; }

int choose_export_format(const CompilerOptions *opts, int source_format, int fallback)
{
    // Done first, so that the returns of fallback below cannot yield PNG or an unknown format:
    // both become GIF.
    if (fallback == IMAGE_FORMAT_PNG || !is_format(fallback))
        fallback = IMAGE_FORMAT_GIF;
    const char *fallback_name = image_format_name(fallback);
    // A pic_format of 0 means that none was asked for, and the picture keeps its source format.
    // With 0, an ICN source, HTML mode and a BMP fallback, the warning is printed and BMP
    // returned.
    const int wanted = opts->pic_format ? opts->pic_format : source_format;
    const bool gem = wanted == IMAGE_FORMAT_ICN || wanted == IMAGE_FORMAT_IMG;
    if (gem && (opts->mode == MODE_HTML || opts->mode == MODE_XHTML)) {
        message_printf(opts->message_stream, MESSAGE_CONSOLE,
                       msg_translate("lumora", "%sGEM images are not displayable in HTML, using %s instead\n"),
                       msg_translate("lumora", "warning: "), fallback_name);
        return fallback;
    }
    // For XML the replacement happens without a message.
    if (gem && opts->mode == MODE_XML)
        return fallback;
    if (wanted == IMAGE_FORMAT_IFF && (opts->mode == MODE_HTML || opts->mode == MODE_XHTML)) {
        message_printf(opts->message_stream, MESSAGE_CONSOLE,
                       msg_translate("lumora", "%sIFF images are not displayable in HTML, using %s instead\n"),
                       msg_translate("lumora", "warning: "), fallback_name);
        return fallback;
    }
    if (wanted == IMAGE_FORMAT_PNG) {
        message_printf(opts->message_stream, MESSAGE_CONSOLE,
                       msg_translate("lumora", "%sPNG not supported on this platform, using %s instead\n"),
                       msg_translate("lumora", "warning: "), fallback_name);
        return fallback;
    }
    // Reached by BMP and GIF in all modes, and by IFF, ICN and IMG in modes that the tests above
    // let through.
    if (is_format(wanted))
        return wanted;
    message_printf(opts->message_stream, MESSAGE_CONSOLE,
                   msg_translate("lumora", "unknown image source type, using %s instead\n"),
                   fallback_name);
    return fallback;
}

// Returns a string of its own that the caller frees. Without names the result depends on the
// entry, format and prefix alone, and two entries may then get the same name.
char *image_file_name(ExportNames *names, int format, const QdxDocument *doc, unsigned index,
                      const char *prefix)
{
    if (!doc || !doc->entries || index >= doc->count || !doc->entries[index])
        return nullptr;
    try {
        if (names) {
            // The format is part of the key, as the same entry written as GIF and as BMP makes two
            // files.
            auto found = names->given.find({index, format});
            if (found != names->given.end())
                return string_dup(found->second.c_str());
        }
        const IndexEntry *entry = doc->entries[index];
        const char *extension = extension_of_format(format);
        std::string name;
        // An entry no longer than its fixed head carries no name and is numbered further down.
        if (entry->length > QDX_ENTRY_HEAD_SIZE && entry->name && entry->name[0]) {
            Text utf8(charset_to_utf8(doc->charset, entry->name, -1));
            // Only the base name counts: a stored folder part, "../" included, never leads the
            // file out of the output folder.
            const char *base = utf8 ? path_basename(utf8.get()) : nullptr;
            // Names that denote a folder, and empty ones, fall through to the numbered form. A
            // stored "pics/logo.img" exported as GIF becomes "logo.gif".
            if (base && *base && strcmp(base, ".") != 0 && strcmp(base, "..") != 0) {
                Text replaced(path_replace_ext(base, nullptr, extension));
                if (!replaced)
                    return nullptr;
                name = replaced.get();
            }
        }
        if (name.empty()) {
            // Zero-padded to five digits: entry 7 without a prefix gives "00007.gif".
            Text numbered(string_printf("%s%05u%s", prefix ? prefix : "", index, extension));
            if (!numbered)
                return nullptr;
            name = numbered.get();
        }
        if (names) {
            if (names->taken.count(name)) {
                // Two entries whose names meet (same base name from two folders, or the same
                // name once the extension is replaced) each keep a file of their own.
                const size_t dot = name.rfind('.');
                // A dot at the very start belongs to the stem and does not begin an extension.
                const bool has_ext = dot != std::string::npos && dot > 0;
                const std::string stem = has_ext ? name.substr(0, dot) : name;
                const std::string ext = has_ext ? name.substr(dot) : "";
                std::string candidate;
                // Counting starts at 2, as the first holder keeps the plain name: a second
                // "logo.gif" becomes "logo-2.gif", a third "logo-3.gif". The loop ends because the
                // set of taken names is finite.
                for (unsigned n = 2;; ++n) {
                    candidate = stem + "-" + std::to_string(n) + ext;
                    if (!names->taken.count(candidate))
                        break;
                }
                name = candidate;
            }
            // Recorded in both places: taken keeps other entries away, given answers the next
            // request for this one.
            names->taken.insert(name);
            names->given[{index, format}] = name;
        }
        return string_dup(name.c_str());
    } catch (const std::bad_alloc &) {
        // The containers and strings above throw when memory runs out; callers see only NULL.
        return nullptr;
    }
}

int export_image_node(QdxDocument *doc, const CompilerOptions *opts, unsigned index, int fallback,
                      StrBuf *out, ExportNames *names)
{
    if (!doc || !opts || !doc->entries || index >= doc->count || !doc->entries[index])
        return 0;
    PictureInfo pic;
    pic_init(&pic);
    // The cache holds pages as well: only a picture entry's slot may be taken for an image.
    if (doc->entries[index]->kind != QDX_ENTRY_IMAGE) {
        print_index_message(opts->message_stream,
                            msg_translate("lumora", "failed to load image node %u\n"), index);
        return 0;
    }

    // Lives to the end of the function, so the image stays valid for all steps below and is freed
    // on each return if it is owned.
    Source source;
    if (!load_source(doc, opts, index, &source))
        return 0;
    ImageData *image = source.image;
    Bytes block = decode_entry(doc, opts, index, image);
    if (!block)
        return 0;

    // For a picture entry, toc holds its source format.
    const int format = choose_export_format(opts, doc->entries[index]->toc, fallback);
    pic.width = image->width;
    pic.height = image->height;
    pic.planes = static_cast<int16_t>(image->planes);
    pic.compression = 1;
    // The palette is the default one for this depth, and no colours are taken from the entry.
    pic_default_palette(pic.palette, pic.planes);
    // Needs width, height and planes set before it. It yields plane_size, on which the checks and
    // buffers below rest.
    pic_calc_sizes(&pic);

    Text depth(pic_depth_text(pic.planes));
    const char *depth_text = depth ? depth.get() : "";
    // The conversion and the encoders read plane_size bytes behind the header, so the decoded
    // block must hold exactly that many: for a plane_size of 64 it has to be 64 plus the header.
    // Any difference means that the dimensions and the data disagree.
    if (image->expanded_size != pic.plane_size + QDX_IMAGE_HEADER_SIZE) {
        message_printf(opts->message_stream, MESSAGE_CONSOLE,
                       msg_translate("lumora", "format error in image of node %u: %dx%d%s datasize=%ld picsize=%ld\n"),
                       index, pic.width, pic.height, depth_text,
                       static_cast<long>(image->expanded_size), static_cast<long>(pic.plane_size));
        return 0;
    }
    const Writer *writer = writer_of(format);
    if (!writer || !writer->covers(pic.planes)) {
        message_printf(opts->message_stream, MESSAGE_CONSOLE,
                       msg_translate("lumora", "cannot export image %u: %s pictures of %d planes are not supported\n"),
                       index, image_format_name(format), pic.planes);
        return 0;
    }

    // Chosen only after the size and depth checks, so a picture refused there does not use up a
    // name.
    Text name(image_file_name(names, format, doc, index, opts->image_prefix));
    if (!name || !*name)
        return 0;
    const unsigned char *planes = block.get() + QDX_IMAGE_HEADER_SIZE;
    // malloc(0) may return NULL, which would look like a failure; an empty picture therefore asks
    // for one byte.
    Bytes interleaved(static_cast<unsigned char *>(malloc(static_cast<size_t>(pic.plane_size ? pic.plane_size : 1))));
    if (!interleaved)
        return 0;
    // Above 8 planes there are no planes to interleave, and both pointers then show the same
    // bytes.
    if (pic.planes <= 8)
        pic_planes_to_interleaved(interleaved.get(), planes, &pic);
    else
        memcpy(interleaved.get(), planes, static_cast<size_t>(pic.plane_size));

    Text path;
    if (!out) {
        // A missing or empty output folder means the current one. When a buffer is given the path
        // stays NULL, as deliver does not use it then.
        path.reset(path_join(opts->output_dir && *opts->output_dir ? opts->output_dir : ".",
                             name.get(), nullptr));
        if (!path)
            return 0;
    }
    const ExportPicture picture = {&pic, planes, interleaved.get(), pic.plane_size, out == nullptr};
    Encoded encoded;
    // The delivery runs only if encoding succeeded, so a failed encoding leaves the target
    // untouched.
    if (!writer->encode(picture, &encoded) || !deliver(encoded, out, path.get()))
        return 0;

    // Left out when the document itself goes to stdout, because the message would end up in the
    // middle of it.
    if (opts->verbosity > 1 && opts->output_stream != stdout)
        message_printf(stdout, MESSAGE_CONSOLE, msg_translate("lumora", "wrote image %s (%dx%d%s)\n"),
                       name.get(), pic.width, pic.height, depth_text);
    return 1;
}

// Writes to stderr, since it has no options to take a message stream from. The error text is
// itself allocated and may be missing here; the line is then printed without it.
void report_out_of_memory(void)
{
    Text text(errno_text(ENOMEM));
    message_printf(stderr, MESSAGE_CONSOLE, "%s: %s\n", "vtc", text ? text.get() : "");
}
