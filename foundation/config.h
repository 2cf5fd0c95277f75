// The settings file lumora.ini: one value per key, loading, saving and path variables.
#pragma once

// The settings are process-wide (config, config_profile, config_changed), loaded and saved by the
// main thread: not for the compiler's worker threads.

#include "foundation/profile.h"

// One member per key of the settings file. Strings are owned (NULL where a key has no value),
// truth values are 1, 0 or -1 (undef).
struct ConfigValues {
    // PATH
    char *bindir;
    char *qdxfold;
    char *pathlist;
    char *ref;
    char *zendra_path;
    char *vtc_path;
    // Lumora
    char *default_file;
    char *catalog;
    char *printer;
    char *extview;
    char *lastfile;
    int startup;
    int winsize_x, winsize_y, winsize_w, winsize_h;
    char *skin;
    int winadjust;
    int txtxoffset, txtyoffset;
    char *font;
    char *xfont;
    int use_xfont;
    int transparent_pics;
    int scale_bitmaps;
    int expand_spaces;
    int bin_columns;
    int tabsize;
    int ascii_break;
    int va_start_newwin;
    int alink_newwin;
    int check_time;
    int intelligent_fuller;
    int clipbrd_new_window;
    int av_window_cycle;
    char *markfile;
    int markfile_save_ask;
    int refonly;
    int rightback;
    int backwind;
    int arrowpatch;
    int norefbox;
    int detail_info;
    int find_casesensitive;
    int find_word;
    // Colors
    char *color_background;
    char *color_text;
    char *color_link;
    int link_effect;
    char *color_popup;
    char *color_xref;
    char *color_system;
    char *color_rx;
    char *color_rxs;
    char *color_quit;
    char *color_close;
    char *color_ghosted;
    // Output
    char *output_dir;
    int output_charset;
    int bracket_links;
    int all_links;
    int output_index;
    // Vimbrel
    char *vimbrel_path;
    int vimbrel_run_on_startup;
    // VTC
    char *vtc_options;
    // Branlo
    char *branlo_options;
    int branlo_winsize_x, branlo_winsize_y, branlo_winsize_w, branlo_winsize_h;
    int branlo_openall;
    int branlo_maclike;
    char *branlo_callbvd;
    char *branlo_stopbvd;
    int branlo_use_quotes;
    int branlo_debug;
    // Pindor
    int pindor_short_filenames;
    int pindor_lowercase_filenames;
    // Morvik
    char *morvik_options;
    char *morvik_pathlist;
    // Zendra
    char *zendra_database;
    char *zendra_subject;
    char *zendra_title;
    char *zendra_wordchars;
    // TOOLS
    char *dovrel_path;
};

// The process-wide values, filled by config_load.
extern ConfigValues config;
extern ProfileFile *config_profile;
extern int config_changed;

void config_load(int save_if_changed);
int config_save(int verbose);
void config_free(void);
void config_mark_changed(void);

char *path_expand_vars(const char *path);
char *path_contract_vars(const char *path, int with_qdxfold);
