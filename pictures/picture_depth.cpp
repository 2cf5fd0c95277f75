// The colour-depth name of a picture as messages print it after "WxH".
#include "pictures/picture_depth.h"

#include "foundation/catalog.h"
#include "foundation/strings.h"

char *pic_depth_text(int planes)
{
    if (planes <= 0)
        return string_printf(msg_translate("lumora", " unknown-%d"), planes);
    if (planes <= 8)
        return string_printf("x%d", 1 << planes);
    if (planes <= 16)
        return string_printf(msg_translate("lumora", " hicolor-%d"), planes);
    return string_printf(msg_translate("lumora", " truecolor-%d"), planes);
}
