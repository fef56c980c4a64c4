// The object of kro.Flash: it carries nothing, it only gives the movie an id.
#pragma once

class Flash
{
public:
    virtual ~Flash() = default;
};
