#define TREE1 1
#define OBJ1 `
#define OBJ2 4
/* unterminated