/* resource set indices for the dialog */
#define TREE1 3  /* form */
#define OBJ1 1
#define OBJ2 0x1F
#define BUTTON 012
#define DIALOG 70000
