// What the leak checker of the sanitizer build must not report.
//
// fontconfig stores the pointers inside its patterns as offsets from the pattern (so that its
// cache files can be mapped anywhere), which the leak checker cannot follow: every pattern that
// pango keeps in its font map's caches looks lost, in every test that draws text. Only blocks
// that fontconfig allocated itself are passed over; a font, context or description that the
// canvas forgot to release is allocated by pango or glib and is still reported.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// The table of suppressions used would follow every passing test binary's output.
extern "C" const char *__lsan_default_options()
{
    return "print_suppressions=0";
}
