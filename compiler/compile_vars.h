// The state of one compile: its tables, the pass state, the node buffer, switches and counts.
#pragma once

// Keeps its state in the compile context; runs on the compiling thread only (the worker threads
// only pack pages, see pack_queue.h).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/options.h"
#include "compiler/source_pos.h"
#include "document/qdx_document.h"
#include "document/qdx_graphics.h"

struct KeywordSet;
struct SafeWrite;

constexpr uint16_t COMP_NONE = 0xFFFF;           // no node, no line, no entry number
constexpr uint32_t COMP_NO_ITEM = 0xFFFFFFFFu;   // no symbol, no table position
constexpr unsigned COMP_MAX_ENTRIES = 65000;     // nodes and other entries together
constexpr unsigned COMP_MAX_LINE = 65000;
constexpr unsigned COMP_MAX_LABELS = 65000;
constexpr unsigned COMP_MAX_INCLUDE_DEPTH = 200;  // open sources, the main file included
constexpr size_t COMP_NAME_MAX = 239;            // bytes of a stored name or cross-reference text
constexpr size_t COMP_LINK_TEXT_MAX = 223;       // bytes of a link text
constexpr size_t COMP_NODE_BUFFER_STEP = 4096;


enum SymbolType : int {
    SYM_NODE = 0,
    SYM_ALIAS = 1,
    SYM_LABEL = 2,
    SYM_EXTERN = 3,
    SYM_IMPORTED = 4,
    SYM_INDEX_ONLY = 5,
};

struct SymbolEntry {
    uint32_t number;
    int type;
    uint16_t node;       // COMP_NONE for labels made by tree lines and link lines
    uint32_t external;   // position in the other-entries table (extern and imported names)
    int flag_a;          // keyword of the automatic references
    int flag_i;          // listed on the index page
    int flag_r;          // exported to the reference index
    int used;
    uint16_t line;       // COMP_NONE when it has none
    SourcePos pos;
    std::string name;
};

struct XrefItem {
    std::string target;
    std::string text;    // empty: the target is shown
    uint16_t target_number;
};

struct TreeObjectRef {
    uint16_t tree;
    uint16_t object;
    uint16_t node;       // resolved node, COMP_NONE until then
    uint16_t line;
    uint32_t label;      // symbol of a named line, COMP_NO_ITEM when none
    SourcePos pos;
    std::string target;
};

struct NodeEntry {
    uint32_t symbol;
    SourcePos pos;
    int popup;
    uint16_t number;
    uint16_t prev;
    uint16_t next;
    uint16_t toc;
    int tab_size;
    std::vector<XrefItem> xrefs;
    std::vector<TreeObjectRef> trees;
    std::vector<GraphicsObject> graphics;  // in the order of their commands; next is unused
    unsigned graphics_lines;               // the lowest line any of them reaches
    uint16_t line_count;
    std::string title;      // empty: none
    std::string toc_name;
    std::string next_name;
    std::string prev_name;
};

// Pending kinds of the other-entries table beside the index-entry kinds 2 to 8 and 255.
enum PendingKind : int {
    PENDING_LINK = 240,
    PENDING_XREF = 241,
    PENDING_RESOURCE = 242,
};

// One entry of the other-entries table: made in pass 1, resolved and numbered at its end,
// met again in the same order in pass 2.
struct PendingEntry {
    int kind;            // after resolution: 0/1 internal, 2..8 or 255 written, or a pending kind
    int made_as;         // the kind pass 1 gave it; pass 2 checks it meets the same one
    std::string name;
    SourcePos pos;
    uint32_t symbol;     // kinds 2 (@extern, @uses) and 240 (label): the symbol
    uint16_t line;       // 240: line of the link (COMP_NONE: none); 242: the define's value
    uint16_t xref_node;  // 241: the node and the number of the cross reference in it
    uint16_t xref_item;
    uint32_t file_id;    // 3: the picture's file
    uint32_t folded_into;  // position of the earlier equal entry, COMP_NO_ITEM when none
    uint16_t number;     // final index number, COMP_NONE until numbered
    int dropped;
    int written_in_pass2;
};

struct SourceFileEntry {
    uint32_t id;
    int kind;            // FILEKIND_BVD, FILEKIND_HEADER or FILEKIND_IMAGE
    uint32_t parent_id;
    unsigned long parent_line;
    std::string name;
    int has_identity;
    uint64_t device;
    uint64_t inode;
    // Pictures.
    uint32_t image_entry;  // position of the pending image entry, COMP_NO_ITEM when none
    int format;
    int width;
    int height;
    int planes;
    int first_use_pending;
};

struct VariableEntry {
    std::string name;
    std::string value;
    int by_define;
};

struct IfFrame {
    int skip;
    int outer_skip;      // an enclosing frame skips: whether lines are skipped needs no walk
    SourcePos pos;
};

struct DefineEntry {
    std::string name;
    uint16_t value;
    SourcePos pos;
};

struct IncludeFrame {
    uint32_t file_id;
    unsigned long line;
    FILE *stream;
    size_t if_depth;     // depth of the conditional stack when the file was opened
};

// The switches every pass starts with and that @options loads again.
struct PassSwitches {
    int nodes_in_index;
    int autoref;
    int tab_width;
};

struct CompileVars;
using CommandHandler = int (*)(CompileVars *ctx, int argc, char **argv);

struct CommandSpec {
    const char *name;
    int flags;
    CommandHandler pass1;
    CommandHandler pass2;
};

// The rows of the command table, looked up by the reader.
struct CommandTable {
    const CommandSpec *rows;
    size_t count;
};

constexpr int CMD_CONDITIONAL = 1;
constexpr int CMD_HEADER_ONLY = 2;
constexpr int CMD_NODE_ONLY = 4;
constexpr int CMD_NOT_IN_PNODE = 8;

struct PackQueue;

// The tables pass 1 fills and pass 2 reads, with their lookups. Records are owned one by one:
// lookups, keyword payloads and the maps hold their addresses while the tables grow.
struct SymbolTables {
    std::vector<std::unique_ptr<SymbolEntry>> symbols;
    std::vector<std::unique_ptr<NodeEntry>> nodes;
    std::vector<std::unique_ptr<PendingEntry>> externals;
    std::vector<std::unique_ptr<SourceFileEntry>> files;
    std::vector<std::unique_ptr<VariableEntry>> variables;  // in creation order; the lookup finds the newest
    std::vector<std::unique_ptr<DefineEntry>> defines;

    // First matches in creation order, so that no lookup walks a table.
    std::unordered_map<std::string, uint32_t> node_or_alias_by_name;
    std::unordered_map<std::string, uint32_t> alias_by_name;
    std::unordered_map<std::string, uint32_t> lined_label_by_name;
    std::unordered_map<std::string, uint32_t> label_in_node;  // key: node, NUL, name
    std::unordered_map<std::string, uint32_t> extern_by_name;    // by the current type
    std::unordered_map<std::string, uint32_t> imported_by_name;
    std::unordered_map<std::string, std::vector<uint32_t>> symbols_by_name;
    std::unordered_map<std::string, VariableEntry *> variable_by_name;
    std::unordered_map<std::string, DefineEntry *> define_by_name;
    std::unordered_map<std::string, SourceFileEntry *> file_by_name;
    std::unordered_map<std::string, SourceFileEntry *> file_by_identity;
};

// Where the reader is in the current pass, and what the passes noted on the way.
struct PassState {
    int number;          // 1 or 2
    int in_header;
    int in_node;         // 1 in a node, 2 in a pop-up node
    int in_tree;
    int tree_value;      // -1: none
    unsigned line_in_node;
    // The nodes and other entries pass 1 has made, and how far pass 2 has met them again.
    unsigned p1_node_counter;
    unsigned p1_external_node_counter;
    unsigned p2_node_counter;
    unsigned p2_external_node_counter;
    unsigned p2_real_external_node_counter;
    int attributes;
    int lossy;           // a name or header text lost characters in the document character set
    int input_charset;
    int amigaguide;
    int skipping;
    uint32_t main_file_id;
    int has_main_file;
    const char *current_line;  // the line being processed (for @$VER:)
    std::string default_toc;
    unsigned imported_entries;
    ListCell *hostnames_last;  // the last cell of the document's hostnames, once there is one
    std::vector<IncludeFrame> include_stack;
    std::vector<IfFrame> if_stack;
    int end_entry_made;
    int xref_used;
    int centred_image_used;
    // A main source that can be read only once (a pipe): its text, read in pass 1 for both.
    std::string main_copy;
    int main_copied;
};

// The data of the node being written. Pass 1 only counts its bytes, so that pass 2 starts with
// a buffer that holds the longest node.
struct NodeBuffer {
    std::vector<unsigned char> bytes;
    size_t length;
    size_t max_length;
    int tab_size;
    int open;            // a node is being written: writes outside one are refused
    int keep;            // the bytes are kept (pass 2), not only counted
    int charset;         // the document character set text is written in
    int lossy;           // text written lost characters in it
    // Told about a refused write, a fault of the compiler; the text is translated.
    void (*fault)(void *owner, const char *what);
    void *fault_owner;
};

// The switches and counters every pass starts from the options with.
struct CompileSwitches {
    int autoref_counter;
    int index_counter;
    int default_tab_size;
    int make_index;
    // Both passes start from the options as they were before pass 1 and meet the same @options
    // lines, which apply the values recorded in pass 1: the passes count alike.
    PassSwitches start_switches;
    std::vector<PassSwitches> options_switches;
    size_t options_switches_used;
};

// What the statistics at the end of a compile report.
struct CompileStats {
    uint16_t images;
    uint16_t internal_nodes;
    uint16_t external_nodes;
    uint16_t other_nodes;
    uint64_t refs_generated;
    uint64_t bytes_saved;
    uint64_t autorefs;
};

// The counts of the messages printed, and the progress line on standard output.
struct Diagnostics {
    unsigned long errors;
    unsigned long warnings;
    int internal_error;
    size_t progress_width;
    std::string progress_prefix;
    int has_progress_prefix;
};

struct CompileVars {
    // Environment.
    CompilerOptions *opts;
    FILE *outfile;
    SafeWrite *output;
    FILE *message_stream;
    QdxDocument *qdx;
    uint64_t output_offset;  // where the next entry's data goes, once those in flight are written
    std::string output_name;
    PackQueue *pack_queue;  // pages of pass 2 being packed; created by the first
    const CommandTable *commands;  // what the reader dispatches command lines through

    // The automatic references: the names to find and the bytes that may stand around them.
    KeywordSet *keywords;
    unsigned char delimiter_before[256];
    unsigned char delimiter_after[256];

    SymbolTables tables;
    PassState pass;
    NodeBuffer buffer;
    CompileSwitches switches;
    CompileStats stats;
    Diagnostics diag;
};

// A zero-state context for one compile with the options borrowed; never NULL (out of memory
// aborts). comp_vars_free releases every table and record but neither the document nor the
// output, which the driver owns.
CompileVars *comp_vars_new(CompilerOptions *opts);
void comp_vars_free(CompileVars *ctx);
