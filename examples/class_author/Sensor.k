% A class whose objects cannot be rebuilt from their public properties alone: the calibration
% table is set through a method, and the name is given to the constructor. Its customisation
% methods tell saveVariablesToScript how to write an object as code.
classdef Sensor < handle & kalvex.io.savevars.internal.Serializable
    properties
        units = 'mm'
    end
    properties (SetAccess = private)
        name = ''
        table = []
    end
    properties (Transient)
        cache = []   % rebuilt on demand, never saved
    end
    methods
        function obj = Sensor(name)
            if nargin > 0
                obj.name = name;
            end
        end
        function calibrate(obj, table)
            obj.table = table;
        end
    end
    methods (Static)
        % The construction statement: Sensor('name').
        function args = getConstructorArgsForSaveVars(obj, stream)
            args = {obj.name};
        end
        % This class level's contents: the public units, then the calibration as a method call.
        function writeSelfContentsForSaveVars(obj, stream)
            stream.writeComment(['sensor ' obj.name]);
            stream.writeProperty('units', obj.units);
            if ~isempty(obj.table)
                stream.writeMethodCall('calibrate', obj.table);
            end
        end
    end
end
