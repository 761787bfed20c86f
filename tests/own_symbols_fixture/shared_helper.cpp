// An object that lends a helper to the rest of the program: an inline function whose address is
// taken, so that the object defines it for the linker to pick. The symbol check must refuse it.

inline int SharedHelper(int value)
{
    return value + 1;
}

int (*EntryOfFixture())(int)
{
    return &SharedHelper;
}
