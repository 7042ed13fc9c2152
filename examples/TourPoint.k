% A small class for the tour: deriving from Serializable lets saveVariablesToScript write its
% objects as code (a construction, then one assignment per public property).
classdef TourPoint < kalvex.io.savevars.internal.Serializable
    properties
        x = 0
        y = 0
        label = ''
    end
    methods
        function d = distance(obj)
            d = sqrt(obj.x^2 + obj.y^2);
        end
    end
end
