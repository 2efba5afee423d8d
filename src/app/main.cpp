// Entry point of the kestrome executable (filled in by the application layer).
int main() { return 0; }
