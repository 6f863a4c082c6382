// Nothing: the fixture is about links, not code.
