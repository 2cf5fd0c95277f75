#define STRING "a \"quoted\" text"
#define CHAR '\n'
#define NEG -1
#define PAREN (4)
#define ALIAS OBJ1
#  define LONG_LINE 1 \
  continued 2
// #define OBJ2 9
#define OBJ2 7
#define TREE1 3#define DIALOG 2
