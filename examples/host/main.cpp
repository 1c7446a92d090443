// Host program placeholder; replaced as soon as the platform layer lands.
int main() { return 0; }
