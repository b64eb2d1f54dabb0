/* Stands in for msedge.exe: only its version resource matters. */
int main(void) { return 0; }
