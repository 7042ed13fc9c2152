% Makes two sensors, writes them as code and runs the script that was written.
%
%   kalvex examples/class_author/save_sensors.k
north = Sensor('north');
north.units = 'cm';
north.calibrate([0 1; 10 12]);
south = Sensor('south');

target = fullfile(tempdir, 'sensors_saved.k');
kalvex.io.saveVariablesToScript(target, {'north', 'south'});
type(target)
clear north south
run(target)
fprintf('north: %s, %s, %d calibration points\n', north.name, north.units, size(north.table, 1));
delete(target);
